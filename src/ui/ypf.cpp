// The sprite viewer window (Tfrmypf): the lists of a sprite file's
// definitions, images and animations, the picture, zoom, playing and saving.

#include "ypf.h"

#include "AppInfo.h"
#include "ErrorBoundary.h"
#include "FileWatch.h"
#include "ListBoxes.h"
#include "Paths.h"
#include "PictureBox.h"
#include "UiServices.h"

#include "formats/Animation.h"
#include "formats/Export.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace kelvandor::ui {

namespace {

// Design size of the window's client area; the layout follows its anchors
// from there.
constexpr int DesignWidth = 727;
// Offsets in LayOut are measured from this design size. The height leaves out the status line,
// which the constructor adds below it.
constexpr int DesignHeight = 449;

} // namespace

// The parts are made in the order they lean on one another. LayOut places the lists, the panel and
// the status bar, so all of them exist before it runs. FormCreate comes last because the default
// base point is worked out from the size LayOut gave the picture.
Tfrmypf::Tfrmypf(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmypf"));
    setWindowTitle(QStringLiteral("YPFビューア"));
    setFont(UiFont(TUiFont::PGothic));
    // Closing this window does not count towards Qt's quitting with the last window closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = new QLabel(QStringLiteral("Data:"), this);
    Label2 = new QLabel(QStringLiteral("Images:"), this);
    Label3 = new QLabel(QStringLiteral("Animations:"), this);

    const TSpriteLists lists = MakeSpriteLists(this);
    lbImages = lists.Images;
    FImagesModel = lists.ImagesModel;
    lbImageDefs = lists.ImageDefs;
    FImageDefsModel = lists.ImageDefsModel;
    // The callback looks the selection up each time it is called, so it needs no updating when the
    // choice changes.
    FImageDefsModel->ShowText = [this] { return SelectedDefinition() >= 0; };
    lbAnimationDefs = lists.AnimationDefs;
    setTabOrder(lbImages, lbImageDefs);
    setTabOrder(lbImageDefs, lbAnimationDefs);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Image1 = new TPictureBox(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));

    AnimationTimer = new QTimer(this);
    // Single shot, because each frame has its own time: DrawAnimationFrame sets the interval and
    // starts the timer anew for the frame it has drawn.
    AnimationTimer->setSingleShot(true);

    new TListBoxClicks(lbImages, [this] { lbImagesClick(); });
    new TListBoxClicks(lbImageDefs, [this] { lbImageDefsClick(); });
    new TListBoxClicks(lbAnimationDefs, [this] { lbAnimationDefsClick(); });
    // The handler runs inside WithErrorBox because an exception must not leave a slot and pass
    // into Qt's event loop.
    connect(AnimationTimer, &QTimer::timeout, this, [this] { WithErrorBox([this] { AnimationTimerTimer(); }); });
    connect(Image1, &TPictureBox::MouseDown, this,
            [this](Qt::MouseButton b, int x, int y) { WithErrorBox([&] { Image1MouseDown(b, x, y); }); });
    connect(Image1, &TPictureBox::MouseMove, this, [this](int x, int y) { WithErrorBox([&] { Image1MouseMove(x, y); }); });
    connect(Image1, &TPictureBox::MouseUp, this,
            [this](Qt::MouseButton b, int x, int y) { WithErrorBox([&] { Image1MouseUp(b, x, y); }); });

    FStatusBar = new QStatusBar(this);
    FPointerLabel = new QLabel(FStatusBar);
    FStatusBar->addWidget(FPointerLabel, 1);
    // Without tracking, Qt reports pointer moves only while a button is held, and the pixel
    // readout would stay empty until a drag.
    Image1->setMouseTracking(true);
    connect(Image1, &TPictureBox::Hover, this, [this](QPoint p) { ShowPointer(p); });
    connect(Image1, &TPictureBox::Wheel, this,
            [this](int steps) { WithErrorBox([&] { SetZoom(ZoomedBy(Zoom(), steps)); }); });
    BuildActions();
    FWatch = new TFileWatch(this);
    FWatch->Reload = [this] { ReloadYPFFile(); };

    // The designed client area, with the status line below it.
    resize(DesignWidth, DesignHeight + FStatusBar->sizeHint().height());
    move(239, 120);
    // Called by hand: a window not yet shown gets its resizeEvent only when it is about to appear,
    // and FormCreate needs the picture's size now.
    LayOut();
    FormCreate();
}

Tfrmypf::~Tfrmypf()
{
    FormDestroy();
}

void Tfrmypf::LayOut()
{
    // Offsets from the design size: lists anchored top and bottom grow, the
    // animation list and its label follow the bottom edge, the picture
    // grows both ways.
    const int statusHeight = FStatusBar->sizeHint().height();
    FStatusBar->setGeometry(0, height() - statusHeight, width(), statusHeight);
    // Both offsets are 0 at the design size. A client area 100 wider and 50 taller gives Panel1
    // 550 by 483 and moves the animation list down by 50, while the lists keep their width of 121.
    const int dx = width() - DesignWidth;
    const int dy = height() - statusHeight - DesignHeight;
    // Labels size themselves to their text, as the fallback fonts run wider
    // than the design's.
    Label1->setGeometry(QRect(QPoint(8, 8), Label1->sizeHint()));
    Label2->setGeometry(QRect(QPoint(143, 8), Label2->sizeHint()));
    Label3->setGeometry(QRect(QPoint(142, 205 + dy), Label3->sizeHint()));
    lbImages->setGeometry(8, 26, 121, 415 + dy);
    lbImageDefs->setGeometry(142, 26, 121, 173 + dy);
    lbAnimationDefs->setGeometry(142, 223 + dy, 121, 218);
    Panel1->setGeometry(269, 8, 450 + dx, 433 + dy);
    // The picture fills the panel inside its frame, so the sunken border stays visible.
    Image1->setGeometry(Panel1->contentsRect());
}

void Tfrmypf::BuildActions()
{
    auto add = [this](const QString& text, const QKeySequence& key, auto handler) {
        return AddGuardedAction(this, text, key, handler, {Image1});
    };
    add(QStringLiteral("拡大(&I)"), QKeySequence::ZoomIn, [this] { SetZoom(ZoomedBy(Zoom(), 1)); });
    add(QStringLiteral("縮小(&O)"), QKeySequence::ZoomOut, [this] { SetZoom(ZoomedBy(Zoom(), -1)); });
    add(QStringLiteral("等倍(&1)"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { SetZoom(1); });
    // With a modifier, so the lists' type-to-find does not take the keys.
    add(QStringLiteral("再生/一時停止(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PlayPause(); });
    add(QStringLiteral("次のコマ(&N)"), QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { StepFrame(1); });
    add(QStringLiteral("前のコマ(&B)"), QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { StepFrame(-1); });
    add(QStringLiteral("基準点の十字線(&C)"), QKeySequence(Qt::CTRL | Qt::Key_K), [this] { ToggleCrosshair(); });
    add(QStringLiteral("表示中のコマを PNG で保存(&S)..."), QKeySequence::Save, [this] { SaveShownImage(); });
    add(QStringLiteral("アニメーションを WebP で保存(&W)..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { SaveAnimation(); });
    // With this policy Qt builds the menu from Image1's own actions, which is why the helper above
    // passes Image1 along.
    Image1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu would take the left button's release and leave the drag
    // running with no button held; it opens only when no drag is under way.
    Image1->installEventFilter(this);
}

bool Tfrmypf::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::ContextMenu && FMouseDown)
        return true;
    return QWidget::eventFilter(watched, event);
}

// A chosen image wins; otherwise the answer comes from the animation. FCurrentAnimationFrame
// already names the frame to draw next, so FrameOnScreen is needed to get back to the one shown.
int Tfrmypf::ShownImageDef() const
{
    if (SelectedImageDef() >= 0)
        return SelectedImageDef();
    if (SelectedAnimationRow() < 0)
        return -1;
    const TAsYpfAnimationDef* animation = ChosenAnimation();
    if (animation == nullptr || animation->Frames.empty())
        return -1;
    const auto count = static_cast<int32_t>(animation->Frames.size());
    return animation->Frames[static_cast<size_t>(FrameOnScreen(FCurrentAnimationFrame, count))].ImageDefIndex;
}

// FAnimationDefIndex is the animation's number, not its row, and it keeps its last value when the
// list's choice is cleared. Callers that need a chosen row therefore test SelectedAnimationRow
// themselves. The pointer must not be kept across Adopt, which replaces the sprite.
const TAsYpfAnimationDef* Tfrmypf::ChosenAnimation() const
{
    const int D = SelectedDefinition();
    if (D < 0)
        return nullptr;
    return FindAnimation(FYpf->GetDefinition(D), FAnimationDefIndex);
}

void Tfrmypf::SaveShownImage()
{
    // Both numbers are taken before the dialog opens. An animation may play on while the user
    // picks a name, and the frame saved is still the one shown when the command was given.
    const int D = SelectedDefinition();
    const int I = ShownImageDef();
    if (D < 0 || I < 0)
        return;
    TFileDialogOptions options;
    options.FileName = QString::fromStdString(ImageFileName(D, I));
    options.Filters = {QStringLiteral("PNG 画像 (*.png)")};
    options.ConfirmOverwrite = true;
    const QString chosen = Services().GetSaveFileName(this, options);
    if (!chosen.isEmpty())
        SaveImagePng(*FYpf, D, I, ToPath(chosen));
}

// The ending of the chosen name picks the format, whatever its case: "walk.GIF" is written as GIF,
// and any other ending, or none, as WebP. The animation is passed on by its number, not by its
// row.
void Tfrmypf::SaveAnimation()
{
    const int D = SelectedDefinition();
    if (D < 0 || SelectedAnimationRow() < 0)
        return;
    TFileDialogOptions options;
    options.FileName = QString::fromStdString(AnimationFileName(D, FAnimationDefIndex));
    options.Filters = {QStringLiteral("WebP アニメーション (*.webp)"), QStringLiteral("GIF アニメーション (*.gif)")};
    options.ConfirmOverwrite = true;
    const QString chosen = Services().GetSaveFileName(this, options);
    if (chosen.isEmpty())
        return;
    // The name says the type: choosing the GIF filter gives it ".gif".
    if (chosen.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive))
        SaveAnimationGif(*FYpf, D, FAnimationDefIndex, ToPath(chosen));
    else
        SaveAnimationWebp(*FYpf, D, FAnimationDefIndex, ToPath(chosen));
}

// StatusText reads the zoom back from the picture box, so the line shows the value the box holds.
// It is called without a pointer here, so the pixel readout is gone until the next hover.
void Tfrmypf::SetZoom(int zoom)
{
    Image1->SetZoom(zoom);
    FPointerLabel->setText(StatusText());
}

// Whether the timer is active is the only record of playing, so stopping it is all a pause takes.
// FCurrentAnimationFrame keeps the place.
void Tfrmypf::PlayPause()
{
    if (AnimationTimer->isActive()) {
        AnimationTimer->stop();
        return;
    }
    // Resumes from the frame after the one shown.
    if (SelectedAnimationRow() >= 0)
        DrawAnimationFrame();
}

// Forward needs no arithmetic, as FCurrentAnimationFrame already names the next frame. Back has to
// undo that first: with frame 2 of five on screen the field holds 3, FrameOnScreen gives 2,
// FrameBefore gives 1, and frame 1 is drawn.
void Tfrmypf::StepFrame(int delta)
{
    if (SelectedAnimationRow() < 0 || SelectedDefinition() < 0)
        return;
    AnimationTimer->stop();
    const TAsYpfAnimationDef* animation = ChosenAnimation();
    if (animation == nullptr || animation->Frames.empty())
        return;
    const auto frames = static_cast<int32_t>(animation->Frames.size());
    // Back: the frame before the one on screen is the one drawn next.
    if (delta < 0)
        FCurrentAnimationFrame = FrameBefore(FrameOnScreen(FCurrentAnimationFrame, frames), frames);
    DrawAnimationFrame();
    // DrawAnimationFrame has just started the timer for the new frame; a step leaves the animation
    // paused.
    AnimationTimer->stop();
}

void Tfrmypf::ToggleCrosshair()
{
    Image1->SetCrosshair(!Image1->Crosshair(), QPoint(FBaseX, FBaseY));
}

QString Tfrmypf::StatusText(const std::optional<TPointedPixel>& pointer) const
{
    return QString::fromStdString(SpriteStatusText(Zoom(), FShownImageDamaged, {FBaseX, FBaseY}, pointer));
}

void Tfrmypf::SetShownImageDamaged(bool damaged)
{
    // ComposeAndShow comes through here for each frame it draws. Rewriting the line every time
    // would wipe the pixel readout while an animation plays.
    if (damaged == FShownImageDamaged)
        return;
    FShownImageDamaged = damaged;
    FPointerLabel->setText(StatusText());
}

void Tfrmypf::ShowPointer(QPoint widgetPoint)
{
    // The pixel is read as 16 bits straight from the picture's row, so the null and bounds tests
    // have to come before the read. Off the picture, pointer stays empty and the line names no
    // pixel.
    const QPoint p = Image1->PicturePoint(widgetPoint);
    const QImage& picture = Image1->Picture();
    std::optional<TPointedPixel> pointer;
    if (!picture.isNull() && picture.rect().contains(p))
        pointer = TPointedPixel{p.x(), p.y(), reinterpret_cast<const uint16_t*>(picture.constScanLine(p.y()))[p.x()]};
    FPointerLabel->setText(StatusText(pointer));
}

// The empty sprite made here means FYpf is not null from now until FormDestroy, so the lists and
// accessors can use it before a file is opened.
void Tfrmypf::FormCreate()
{
    FDefaultBasePos = true;
    SetDefaultBasePoint();
    FYpf = std::make_unique<TAsYpf>();
}

void Tfrmypf::FormDestroy()
{
    // Stopped before the sprite is freed, since a tick would look its animation up in FYpf.
    AnimationTimer->stop();
    FYpf.reset();
}

void Tfrmypf::SetDefaultBasePoint()
{
    const TBasePoint base = DefaultBasePoint(Image1->width(), Image1->height());
    FBaseX = base.X;
    FBaseY = base.Y;
    // The crosshair's on or off state is handed back unchanged; only its point moves.
    Image1->SetCrosshair(Image1->Crosshair(), QPoint(FBaseX, FBaseY));
}

void Tfrmypf::ShowYPF(TStream& Stream, const QString& FileName)
{
    AnimationTimer->stop();
    // A fresh object, kept only when the whole file loaded: a damaged file
    // leaves the previous one listed and viewable.
    auto loaded = std::make_unique<TAsYpf>();
    loaded->LoadFromStream(Stream);
    // A member of an archive is not watched; ShowYPFFile watches its file.
    FWatch->Stop();
    Adopt(std::move(loaded));
    setWindowTitle(QStringLiteral("%1 - [%2]").arg(QStringLiteral("YPFビューア"), FileName));
    show();
    raise();
    activateWindow();
}

void Tfrmypf::ShowYPFFile(const QString& Path)
{
    TBufferedFileStream stream(ToPath(Path));
    ShowYPF(stream, QFileInfo(Path).fileName());
    // Watching starts after ShowYPF, which stops any watch; the other way round the file would be
    // left unwatched. If loading throws, this line is not reached.
    FWatch->Watch(Path);
}

void Tfrmypf::ReloadYPFFile()
{
    // Read whole into a fresh object first: a file that fails to load
    // leaves the last good one on screen, playing as it was.
    auto loaded = std::make_unique<TAsYpf>();
    TBufferedFileStream stream(ToPath(FWatch->FileName()));
    loaded->LoadFromStream(stream);
    // Taken before the next two lines: whether the animation plays is read from the timer, and
    // Adopt empties the lists that hold the choice.
    const TViewState state = ViewState();
    AnimationTimer->stop();
    Adopt(std::move(loaded));
    RestoreViewState(state);
}

// Takes ownership and frees the sprite shown until now, so pointers into the old one end here.
// Callers stop the timer first and pass only a sprite that has loaded whole.
void Tfrmypf::Adopt(std::unique_ptr<TAsYpf> Loaded)
{
    FYpf = std::move(Loaded);
    SetShownImageDamaged(false);
    FImagesModel->SetRowCount(FYpf->Count());
    // Two sprites can have the same number of rows with different contents, so the list is
    // repainted whether or not the count changed.
    lbImages->viewport()->update();
    FImageDefsModel->SetRowCount(0);
    lbImageDefs->viewport()->update();
    // Blocked so that emptying the list does not pass for a choice made by the user.
    const QSignalBlocker blocker(lbAnimationDefs->selectionModel());
    lbAnimationDefs->clear();
}

// Records the frame on screen rather than the next one, so that a restore draws the same frame
// again. With no animation row chosen, Animation stays -1 and only the definition and image are
// kept.
Tfrmypf::TViewState Tfrmypf::ViewState() const
{
    TViewState state;
    state.Definition = SelectedDefinition();
    state.ImageDef = SelectedImageDef();
    const int row = SelectedAnimationRow();
    if (state.Definition < 0 || row < 0)
        return state;
    state.Animation = FAnimationDefIndex;
    state.Playing = AnimationTimer->isActive();
    if (const TAsYpfAnimationDef* animation = ChosenAnimation(); animation != nullptr && !animation->Frames.empty())
        state.Frame = FrameOnScreen(FCurrentAnimationFrame, static_cast<int32_t>(animation->Frames.size()));
    return state;
}

// Chooses again whatever the new file still has and stops at the first part that is gone.
// Definitions and images are matched by row; animations are matched by number, because the same
// number may sit on another row after the reload.
void Tfrmypf::RestoreViewState(const TViewState& state)
{
    if (state.Definition < 0 || state.Definition >= FYpf->Count())
        return;
    SelectDefinition(state.Definition);
    // Selecting from code fires no handler, so the click is run by hand. It fills the image and
    // animation lists, which must happen before a row is looked for in them.
    lbImagesClick();
    if (state.ImageDef >= 0) {
        if (state.ImageDef < FImageDefsModel->rowCount()) {
            SelectImageDef(state.ImageDef);
            lbImageDefsClick();
        }
        return;
    }
    if (state.Animation < 0)
        return;
    const QList<QListWidgetItem*> rows = lbAnimationDefs->findItems(QString::number(state.Animation), Qt::MatchExactly);
    if (rows.isEmpty())
        return;
    SelectAnimationRow(lbAnimationDefs->row(rows.first()));
    // The same frame again, drawn from the new file; a frame beyond the
    // animation's new end starts it over.
    FAnimationDefIndex = state.Animation;
    FCurrentAnimationFrame = state.Frame;
    DrawAnimationFrame();
    // Drawing has started the timer, so an animation that was paused before the reload is paused
    // again.
    if (!state.Playing)
        AnimationTimer->stop();
}

// A hidden window would otherwise go on composing frames. The sprite and the choices stay for the
// next time it is shown.
void Tfrmypf::FormClose()
{
    AnimationTimer->stop();
}

void Tfrmypf::closeEvent(QCloseEvent* event)
{
    WithErrorBox([this] { FormClose(); });
    // Closing only hides the window for later reuse.
    hide();
    event->ignore();
}

void Tfrmypf::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Laid out before FormResize, which works the default base point out from the picture's new
    // size.
    LayOut();
    WithErrorBox([this] { FormResize(); });
}

// The null test covers a call when no sprite object exists. Once the user has dragged the picture,
// FDefaultBasePos is false and resizing leaves the base point where it was put.
void Tfrmypf::FormResize()
{
    if (!FDefaultBasePos || FYpf == nullptr)
        return;
    SetDefaultBasePoint();
    // A still image has no next frame to bring it up to date, so it is composed again here; a
    // playing animation takes the new size and base point with its next frame.
    if (SelectedImageDef() >= 0)
        lbImageDefsClick();
}

void Tfrmypf::Image1MouseDown(Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::LeftButton)
        return;
    FMouseDown = true;
    FMouseDownPos = QPoint(X, Y);
    FBasePosAtMouseDown = QPoint(FBaseX, FBaseY);
}

void Tfrmypf::Image1MouseMove(int X, int Y)
{
    if (!FMouseDown)
        return;
    FDefaultBasePos = false;
    // 32-bit arithmetic that wraps rather than overflowing.
    auto add = [](int32_t a, int32_t b, int32_t c) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b) + static_cast<uint32_t>(c));
    };
    // Reckoned from where the drag began, not from the last move. Pressed at (100, 80) with the
    // base at (200, 150), a pointer now at (130, 70) puts the base at (230, 140).
    FBaseX = add(X, FMouseDownPos.x(), FBasePosAtMouseDown.x());
    FBaseY = add(Y, FMouseDownPos.y(), FBasePosAtMouseDown.y());
    Image1->SetCrosshair(Image1->Crosshair(), QPoint(FBaseX, FBaseY));
    if (SelectedImageDef() >= 0)
        lbImageDefsClick();
}

void Tfrmypf::Image1MouseUp(Qt::MouseButton Button, int, int)
{
    if (Button == Qt::LeftButton)
        FMouseDown = false;
}

void Tfrmypf::lbImagesClick()
{
    const int D = SelectedDefinition();
    if (D < 0)
        return;
    const TAsYpfDefinition& definition = FYpf->GetDefinition(D);
    FImageDefsModel->SetRowCount(static_cast<int>(definition.ImageDefs.size()));
    lbImageDefs->viewport()->update();
    {
        const QSignalBlocker blocker(lbAnimationDefs->selectionModel());
        // Updates are held back so that the list repaints once, after all rows are in.
        lbAnimationDefs->setUpdatesEnabled(false);
        lbAnimationDefs->clear();
        QStringList rows;
        for (const int32_t number : ListedAnimations(definition))
            rows << QString::number(number);
        lbAnimationDefs->addItems(rows);
        lbAnimationDefs->setUpdatesEnabled(true);
    }
    // FAnimationDefIndex would now be looked up in the newly chosen definition, so a timer left
    // running could play an animation of the same number there.
    AnimationTimer->stop();
}

// Also serves as the redraw of a still image after a drag, a resize or a reload. An image and an
// animation are not chosen together: each click handler clears the other list, quietly, so that
// the two do not set each other off.
void Tfrmypf::lbImageDefsClick()
{
    SelectAnimationRow(-1);
    AnimationTimer->stop();
    const int D = SelectedDefinition();
    const int I = SelectedImageDef();
    if (D < 0 || I < 0)
        return;
    ComposeAndShow(D, I);
}

void Tfrmypf::lbAnimationDefsClick()
{
    const int row = SelectedAnimationRow();
    if (row < 0)
        return;
    SelectImageDef(-1);
    // The row's text is the animation's number as lbImagesClick wrote it; the row's position may
    // differ from it.
    FAnimationDefIndex = lbAnimationDefs->item(row)->text().toInt();
    FCurrentAnimationFrame = 0;
    DrawAnimationFrame();
}

void Tfrmypf::AnimationTimerTimer()
{
    AnimationTimer->stop();
    DrawAnimationFrame();
}

// On entry FCurrentAnimationFrame names the frame wanted; on return it names the one to follow.
// AnimationStep decides which frame is really drawn, so the index used below is step->Frame and
// not the value that came in.
void Tfrmypf::DrawAnimationFrame()
{
    const TAsYpfAnimationDef* animation = ChosenAnimation();
    if (animation == nullptr)
        return;
    const std::optional<TAnimationStep> step = AnimationStep(*animation, FCurrentAnimationFrame);
    if (!step)
        return;
    // Set before drawing: if composing throws, the field still names the frame that failed, and a
    // tick of the timer has scheduled no further one.
    FCurrentAnimationFrame = step->Frame;
    // A frame whose image index lies outside the definition's images
    // draws nothing on the checkerboard.
    ComposeAndShow(SelectedDefinition(), animation->Frames[static_cast<size_t>(step->Frame)].ImageDefIndex);
    // A timer of interval 0 never fires: the animation stops on this frame,
    // also when another one was running.
    if (!step->Stops()) {
        // QTimer takes a signed int. A frame time of 3000000000 would turn negative, so it is cut
        // to 2147483647 milliseconds, nearly 25 days.
        AnimationTimer->setInterval(static_cast<int>(std::min<uint32_t>(step->Time, INT_MAX)));
        AnimationTimer->start();
    } else {
        AnimationTimer->stop();
    }
    FCurrentAnimationFrame = step->Next;
}

// The picture is composed at the widget's own size whatever the zoom, which the picture box
// applies itself. The box gets the same base point the picture was composed with, so the crosshair
// agrees with it.
void Tfrmypf::ComposeAndShow(int D, int I)
{
    SetShownImageDamaged(FYpf->ImageDataOutsideBlock(D, I));
    Image1->SetPicture(SurfaceImage(ComposePicture(*FYpf, Image1->width(), Image1->height(), {FBaseX, FBaseY}, D, I)),
                       QPoint(FBaseX, FBaseY));
}

int Tfrmypf::SelectedDefinition() const
{
    return SelectedRow(lbImages);
}

int Tfrmypf::SelectedImageDef() const
{
    return SelectedRow(lbImageDefs);
}

int Tfrmypf::SelectedAnimationRow() const
{
    return SelectedRow(lbAnimationDefs);
}

void Tfrmypf::SelectDefinition(int row)
{
    SelectRowQuietly(lbImages, row);
}

void Tfrmypf::SelectImageDef(int row)
{
    SelectRowQuietly(lbImageDefs, row);
}

// A row of -1 clears the choice. As no handler runs, a caller that wants the row shown has to do
// the drawing itself, as RestoreViewState does.
void Tfrmypf::SelectAnimationRow(int row)
{
    SelectRowQuietly(lbAnimationDefs, row);
}

} // namespace kelvandor::ui
