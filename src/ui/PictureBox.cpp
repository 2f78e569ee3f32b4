/*
 * Turns a 16-bit drawing surface into an image and paints it, magnified about a fixed centre, with
 * crosshair lines on top. The setters store state and request a repaint; painting and PicturePoint
 * share the centre and zoom, so their mappings must stay inverse to each other. Mouse and wheel
 * input only leaves as signals, in widget coordinates.
 */
#include "PictureBox.h"

#include "formats/Rgb565Bitmap.h"
#include "formats/SpriteViewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace kelvandor::ui {

QImage SurfaceImage(Rgb565Bitmap bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const auto bytesPerLine = static_cast<qsizetype>(bitmap.BytesPerLine());
    // The image points into this heap vector without copying, so the cleanup function deletes it
    // once the last image sharing the data is gone.
    auto* pixels = new std::vector<uint16_t>(bitmap.TakePixels());
    // The image takes the surface's words as they are; odd widths give rows
    // that are not 32-bit aligned, so the row length is passed explicitly.
    return QImage(reinterpret_cast<const uchar*>(pixels->data()), width, height, bytesPerLine, QImage::Format_RGB16,
                  [](void* p) { delete static_cast<std::vector<uint16_t>*>(p); }, pixels);
}

void TPictureBox::SetPicture(QImage picture, QPoint centre)
{
    FPicture = std::move(picture);
    FCentre = centre;
    update();
}

void TPictureBox::SetZoom(int zoom)
{
    // PicturePoint divides by FZoom, so it must never become zero.
    FZoom = ClampedZoom(zoom);
    update();
}

void TPictureBox::SetCrosshair(bool shown, QPoint base)
{
    FCrosshair = shown;
    FBase = base;
    update();
}

QPoint TPictureBox::PicturePoint(QPoint widgetPoint) const
{
    // Whole pixels: floor division, also left of and above the centre.
    auto back = [this](int w, int c) {
        const int d = w - c;
        // With zoom 3 and centre 10, widget 7 to 9 give 9 and 10 to 12 give 10; truncating
        // division would put 8 and 9 in pixel 10 too.
        return c + (d >= 0 ? d / FZoom : -((-d + FZoom - 1) / FZoom));
    };
    return {back(widgetPoint.x(), FCentre.x()), back(widgetPoint.y(), FCentre.y())};
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!FPicture.isNull()) {
        if (FZoom == 1) {
            painter.drawImage(0, 0, FPicture);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.save();
            // Points pass through these transforms last to first, which leaves FCentre where it
            // is.
            painter.translate(FCentre);
            painter.scale(FZoom, FZoom);
            painter.translate(-FCentre);
            painter.drawImage(0, 0, FPicture);
            painter.restore();
        }
    }
    if (FCrosshair) {
        painter.setPen(QPen(QColor(255, 0, 255), 1));
        // Centre 100, base 104 and zoom 3 put the line at 112.
        const QPoint c = FCentre + (FBase - FCentre) * FZoom;
        painter.drawLine(0, c.y(), width(), c.y());
        painter.drawLine(c.x(), 0, c.x(), height());
    }
}

void TPictureBox::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseDown(event->button(), p.x(), p.y());
}

void TPictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit Hover(p);
    emit MouseMove(p.x(), p.y());
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseUp(event->button(), p.x(), p.y());
}

void TPictureBox::wheelEvent(QWheelEvent* event)
{
    // A delta of 240 gives 2 steps; below 120 either way it gives 0 and no signal.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        emit Wheel(steps);
    event->accept();
}

} // namespace kelvandor::ui
