#pragma once
// The sprite viewer's picture control: the composed picture, unscaled or
// magnified by whole pixels, with an optional crosshair on the base point.

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace kelvandor {
class Rgb565Bitmap;
}

namespace kelvandor::ui {

// A drawing surface as an image, its words taken over without a copy.
[[nodiscard]] QImage SurfaceImage(Rgb565Bitmap bitmap);

// Shows its image unscaled at its top-left corner and reports the mouse to
// the window. A zoom above 1 magnifies the picture by whole pixels around
// the base point, which stays where it is on screen.
class TPictureBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // centre: the base point the picture was drawn at, the fixed point of
    // the zoom.
    void SetPicture(QImage picture, QPoint centre);
    [[nodiscard]] const QImage& Picture() const { return FPicture; }

    // Kept within the core's range (SpriteViewer.h).
    void SetZoom(int zoom);
    [[nodiscard]] int Zoom() const { return FZoom; }
    void SetCrosshair(bool shown, QPoint base);
    [[nodiscard]] bool Crosshair() const { return FCrosshair; }
    // The picture pixel under a point of the control.
    [[nodiscard]] QPoint PicturePoint(QPoint widgetPoint) const;

signals:
    void MouseDown(Qt::MouseButton button, int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(Qt::MouseButton button, int x, int y);
    void Hover(QPoint widgetPoint);
    void Wheel(int steps);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage FPicture;
    int FZoom = 1;
    QPoint FCentre;
    bool FCrosshair = false;
    QPoint FBase;
};

} // namespace kelvandor::ui
