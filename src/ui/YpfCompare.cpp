// The sprite comparison window (TfrmYpfCompare): one set of lists, the old
// and the new picture side by side, playing in step, changes marked.

#include "YpfCompare.h"

#include "AppInfo.h"
#include "ErrorBoundary.h"
#include "ListBoxes.h"

#include "formats/Animation.h"
#include "formats/SpriteDiff.h"
#include "formats/SpriteViewer.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kelvandor::ui {

namespace {

// Each picture's area at the window's first size.
constexpr int PictureWidth = 360;
constexpr int PictureHeight = 400;

// Marks the changed pixels over a picture drawn with its base point at base.
QImage WithChangesMarked(const QImage& picture, const TChangedPixels& changed, TBasePoint base)
{
    // Works on an RGB32 copy, so that setPixel takes the colour itself and not a palette index;
    // the caller's picture stays unmarked.
    QImage marked = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb mark = qRgb(ChangedPixelColour >> 16, (ChangedPixelColour >> 8) & 0xFF, ChangedPixelColour & 0xFF);
    for (int32_t y = 0; y < changed.Height; ++y)
        for (int32_t x = 0; x < changed.Width; ++x) {
            // Left and Top are offsets from the base point: with base.X 180, Left -20 and x 5 the
            // pixel is at 165. The sums are 64-bit so that extreme offsets can't overflow, and
            // pixels that fall outside the picture are skipped. Mask holds one entry per pixel,
            // row by row, Width to a row.
            const int64_t px = int64_t{base.X} + changed.Left + x, py = int64_t{base.Y} + changed.Top + y;
            if (changed.Mask[static_cast<size_t>(y) * static_cast<size_t>(changed.Width) + static_cast<size_t>(x)] != 0 && px >= 0 &&
                py >= 0 && px < marked.width() && py < marked.height())
                marked.setPixel(static_cast<int>(px), static_cast<int>(py), mark);
        }
    return marked;
}

} // namespace

TfrmYpfCompare::TfrmYpfCompare(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmYpfCompare"));
    setWindowTitle(QStringLiteral("YPFビューア - 比較"));
    setFont(UiFont(TUiFont::PGothic));
    setAttribute(Qt::WA_QuitOnClose, false);
    // Empty sprites serve until ShowSprites is called, because ShowChosen, which a resize also
    // runs, dereferences both.
    FOld = std::make_unique<TAsYpf>();
    FNew = std::make_unique<TAsYpf>();

    const TSpriteLists lists = MakeSpriteLists(this);
    lbImages = lists.Images;
    FImagesModel = lists.ImagesModel;
    lbImageDefs = lists.ImageDefs;
    FImageDefsModel = lists.ImageDefsModel;
    lbAnimationDefs = lists.AnimationDefs;
    for (QListView* list : {lbImages, lbImageDefs, static_cast<QListView*>(lbAnimationDefs)})
        list->setFixedWidth(121);
    new TListBoxClicks(lbImages, [this] { lbImagesClick(); });
    new TListBoxClicks(lbImageDefs, [this] { lbImageDefsClick(); });
    new TListBoxClicks(lbAnimationDefs, [this] { lbAnimationDefsClick(); });

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(QStringLiteral("Data:"), this));
    listColumn->addWidget(lbImages, 1);
    listColumn->addWidget(new QLabel(QStringLiteral("Images:"), this));
    listColumn->addWidget(lbImageDefs, 1);
    listColumn->addWidget(new QLabel(QStringLiteral("Animations:"), this));
    listColumn->addWidget(lbAnimationDefs, 1);

    auto* pictures = new QGridLayout;
    OldCaption = new QLabel(QStringLiteral("旧"), this);
    NewCaption = new QLabel(QStringLiteral("新"), this);
    int column = 0;
    // box points at the member itself, so the assignment through it fills OldPicture on the first
    // pass and NewPicture on the second.
    for (auto [box, caption, name] : {std::tuple{&OldPicture, OldCaption, "OldPicture"}, std::tuple{&NewPicture, NewCaption, "NewPicture"}}) {
        auto* panel = new QFrame(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        auto* inside = new QVBoxLayout(panel);
        inside->setContentsMargins(1, 1, 1, 1);
        *box = new TPictureBox(panel);
        (*box)->setObjectName(QLatin1String(name));
        (*box)->setMinimumSize(PictureWidth, PictureHeight);
        inside->addWidget(*box);
        pictures->addWidget(caption, 0, column);
        pictures->addWidget(panel, 1, column);
        pictures->setColumnStretch(column, 1);
        ++column;
    }
    pictures->setRowStretch(1, 1);

    cbMarkChanges = new QCheckBox(QStringLiteral("変更されたピクセルを表示(&M)"), this);
    cbMarkChanges->setObjectName(QStringLiteral("cbMarkChanges"));
    connect(cbMarkChanges, &QCheckBox::toggled, this, [this](bool on) { WithErrorBox([&] { SetMarkChanges(on); }); });
    FStatus = new QLabel(this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cbMarkChanges);
    bottom->addWidget(FStatus, 1);

    auto* right = new QVBoxLayout;
    right->addLayout(pictures, 1);
    right->addLayout(bottom);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(listColumn);
    layout->addLayout(right, 1);

    AnimationTimer = new QTimer(this);
    // Single-shot because frames can last different times: each tick works out the next wait and
    // starts the timer again.
    AnimationTimer->setSingleShot(true);
    connect(AnimationTimer, &QTimer::timeout, this, [this] { WithErrorBox([this] { AnimationTimerTimer(); }); });
    for (TPictureBox* box : {OldPicture, NewPicture})
        connect(box, &TPictureBox::Wheel, this, [this](int steps) { WithErrorBox([&] { SetZoom(ZoomedBy(Zoom(), steps)); }); });
    BuildActions();
    // The lists' 121 pixels, the margins and two pictures with 10 pixels to spare each: 8 + 121 +
    // 8 + 740 + 8 = 885 wide, and 460 high.
    resize(8 + 121 + 8 + 2 * (PictureWidth + 10) + 8, PictureHeight + 60);
}

TfrmYpfCompare::~TfrmYpfCompare()
{
    AnimationTimer->stop();
}

void TfrmYpfCompare::BuildActions()
{
    // The sprite viewer's keys, acting on both sides at once.
    auto add = [this](const QString& text, const QKeySequence& key, auto handler) {
        return AddGuardedAction(this, text, key, handler, {OldPicture, NewPicture});
    };
    add(QStringLiteral("拡大(&I)"), QKeySequence::ZoomIn, [this] { SetZoom(ZoomedBy(Zoom(), 1)); });
    add(QStringLiteral("縮小(&O)"), QKeySequence::ZoomOut, [this] { SetZoom(ZoomedBy(Zoom(), -1)); });
    add(QStringLiteral("等倍(&1)"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { SetZoom(1); });
    add(QStringLiteral("再生/一時停止(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PlayPause(); });
    add(QStringLiteral("次のコマ(&N)"), QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { StepFrame(1); });
    add(QStringLiteral("前のコマ(&B)"), QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { StepFrame(-1); });
    // Goes through the check box, whose toggled signal calls SetMarkChanges, so the box and the
    // flag change together.
    add(QStringLiteral("変更されたピクセルを表示(&M)"), QKeySequence(Qt::CTRL | Qt::Key_M), [this] { cbMarkChanges->toggle(); });
    for (TPictureBox* box : {OldPicture, NewPicture})
        box->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Takes over both sprites, which must not be null, and starts with no definition chosen.
void TfrmYpfCompare::ShowSprites(std::unique_ptr<TAsYpf> Old, std::unique_ptr<TAsYpf> New, const QString& Name)
{
    AnimationTimer->stop();
    FOld = std::move(Old);
    FNew = std::move(New);
    // Built from animation definitions inside the previous sprites, so it has to go before
    // anything is drawn from the new ones.
    FInStep.reset();
    FTime = 0;
    FMarked = {};
    FImagesModel->SetRowCount(ComparedDefinitionCount(*FOld, *FNew));
    FImageDefsModel->SetRowCount(0);
    {
        const QSignalBlocker blocker(lbAnimationDefs->selectionModel());
        lbAnimationDefs->clear();
    }
    SelectRowQuietly(lbImages, -1);
    setWindowTitle(QStringLiteral("%1 - [%2]").arg(QStringLiteral("YPFビューア - 比較"), Name));
    // Shown before drawing, so that the layout has given the pictures the sizes ShowChosen
    // composes for.
    show();
    ShowChosen();
    raise();
    activateWindow();
}

TSpriteChoice TfrmYpfCompare::Choice() const
{
    TSpriteChoice choice;
    choice.Definition = SelectedRow(lbImages);
    if (choice.Definition < 0)
        return choice;
    choice.ImageDef = SelectedRow(lbImageDefs);
    const int row = SelectedRow(lbAnimationDefs);
    // The row's text is the animation's number, which need not equal the row: with rows 1, 3 and
    // 7, row 2 gives 7.
    if (row >= 0)
        choice.Animation = lbAnimationDefs->item(row)->text().toInt();
    return choice;
}

TSpriteChoice TfrmYpfCompare::OldChoice() const
{
    return SameChoice(*FOld, Choice());
}

TSpriteChoice TfrmYpfCompare::NewChoice() const
{
    return SameChoice(*FNew, Choice());
}

// Selects the row and then runs the click's own handler, so a choice made by code takes the same
// path as one made by the user.
void TfrmYpfCompare::ChooseDefinition(int row)
{
    SelectRowQuietly(lbImages, row);
    lbImagesClick();
}

void TfrmYpfCompare::ChooseImageDef(int row)
{
    SelectRowQuietly(lbImageDefs, row);
    lbImageDefsClick();
}

void TfrmYpfCompare::ChooseAnimation(int number)
{
    // An exact match keeps 1 from finding 10; a number that isn't listed clears the selection.
    const QList<QListWidgetItem*> rows = lbAnimationDefs->findItems(QString::number(number), Qt::MatchExactly);
    SelectRowQuietly(lbAnimationDefs, rows.isEmpty() ? -1 : lbAnimationDefs->row(rows.first()));
    lbAnimationDefsClick();
}

// A new definition refills both dependent lists and drops the animation, which belonged to the
// previous one. With no row selected nothing changes.
void TfrmYpfCompare::lbImagesClick()
{
    const int D = SelectedRow(lbImages);
    if (D < 0)
        return;
    AnimationTimer->stop();
    FInStep.reset();
    FImageDefsModel->SetRowCount(ComparedImageCount(*FOld, *FNew, D));
    SelectRowQuietly(lbImageDefs, -1);
    lbImageDefs->viewport()->update();
    // Holds until the function returns, so neither clear() nor addItems() is taken for a choice of
    // animation.
    const QSignalBlocker blocker(lbAnimationDefs->selectionModel());
    lbAnimationDefs->clear();
    QStringList rows;
    for (const int32_t number : ComparedAnimations(*FOld, *FNew, D))
        rows << QString::number(number);
    lbAnimationDefs->addItems(rows);
    ShowChosen();
}

// Choosing an image clears the animation row and ends playback, just as lbAnimationDefsClick
// clears the image row, so the two lists don't compete over what is drawn.
void TfrmYpfCompare::lbImageDefsClick()
{
    SelectRowQuietly(lbAnimationDefs, -1);
    AnimationTimer->stop();
    FInStep.reset();
    ShowChosen();
}

void TfrmYpfCompare::lbAnimationDefsClick()
{
    SelectRowQuietly(lbImageDefs, -1);
    AnimationTimer->stop();
    const TSpriteChoice old = OldChoice(), now = NewChoice();
    // A negative animation gives nullptr before GetDefinition is called, as that side may lack the
    // definition too.
    const auto animation = [](const TAsYpf& ypf, const TSpriteChoice& c) -> const TAsYpfAnimationDef* {
        return c.Animation < 0 ? nullptr : FindAnimation(ypf.GetDefinition(c.Definition), c.Animation);
    };
    FInStep.emplace(animation(*FOld, old), animation(*FNew, now));
    FTime = 0;
    ShowChosen();
    // Plays at once, as the sprite viewer does.
    Schedule();
}

// Moves FTime on by what StaysFor gives, not by the clock: after a stay of 100 it grows by 100
// even if the tick came late, so a slow redraw delays frames but skips none.
void TfrmYpfCompare::AnimationTimerTimer()
{
    if (!FInStep)
        return;
    FTime += FInStep->StaysFor(FTime);
    ShowChosen();
    Schedule();
}

void TfrmYpfCompare::Schedule()
{
    // Zero, as when no animation is chosen, ends playback. Longer stays are capped at INT_MAX
    // because the timer is given an int.
    const uint64_t stays = FInStep ? FInStep->StaysFor(FTime) : 0;
    if (stays == 0) {
        AnimationTimer->stop();
        return;
    }
    AnimationTimer->start(static_cast<int>(std::min<uint64_t>(stays, INT_MAX)));
}

TAnimationsInStep::TFrames TfrmYpfCompare::Frames() const
{
    return FInStep ? FInStep->At(FTime) : TAnimationsInStep::TFrames{};
}

// The timer is the only record of playing or paused, so there is no flag to keep in step with it.
bool TfrmYpfCompare::Playing() const
{
    return AnimationTimer->isActive();
}

// FTime doesn't move while a frame waits, so resuming gives the current frame its whole stay
// again. Without an animation Schedule leaves the timer stopped.
void TfrmYpfCompare::PlayPause()
{
    if (AnimationTimer->isActive())
        AnimationTimer->stop();
    else
        Schedule();
}

void TfrmYpfCompare::StepFrame(int delta)
{
    if (!FInStep)
        return;
    // Stepping pauses playback; otherwise the pending tick would soon move on from the frame
    // stepped to.
    AnimationTimer->stop();
    FTime = FInStep->Stepped(FTime, delta);
    ShowChosen();
}

void TfrmYpfCompare::SetMarkChanges(bool on)
{
    FMarkChanges = on;
    // When the call didn't come from the check box, the box has to follow the flag. Its signals
    // are blocked so that the change doesn't call back here and draw everything twice.
    if (cbMarkChanges->isChecked() != on) {
        const QSignalBlocker blocker(cbMarkChanges);
        cbMarkChanges->setChecked(on);
    }
    ShowChosen();
}

// Both sides take the same zoom. The composed pictures don't depend on it, so only the boxes and
// the status line are updated.
void TfrmYpfCompare::SetZoom(int zoom)
{
    for (TPictureBox* box : {OldPicture, NewPicture})
        box->SetZoom(zoom);
    FStatus->setText(StatusText());
}

QString TfrmYpfCompare::StatusText() const
{
    // Parts that don't apply are passed as nullopt, so a count of 0 with marking on stays distinct
    // from marking being off.
    return QString::fromStdString(ComparedSpriteStatusText(
        SpriteStatusText(Zoom(), false, FBase, std::nullopt),
        FInStep ? std::optional<TAnimationsInStep::TFrames>(Frames()) : std::nullopt,
        FMarkChanges ? std::optional<int64_t>(FMarked.Count) : std::nullopt));
}

// Redraws both sides from the current choice, FTime and FMarkChanges; handlers change those first
// and then call this. FBase and FMarked must be set before ShowSide, which reads both.
void TfrmYpfCompare::ShowChosen()
{
    // One base point, taken from the new side's box, serves both pictures, so that the same point
    // of the sprite lies at the same pixel in each and one change mask fits both.
    FBase = DefaultBasePoint(NewPicture->width(), NewPicture->height());
    const TSpriteChoice old = OldChoice(), now = NewChoice();
    TShownImages images{old.ImageDef, now.ImageDef};
    if (FInStep)
        images = FInStep->ImagesAt(FTime);
    FMarked = {};
    const int32_t D = Choice().Definition;
    // In an animation the sides can show different images at the same moment, so that pair is
    // compared; otherwise the one chosen image number is handed over for both.
    if (FMarkChanges && D >= 0)
        FMarked = FInStep ? ChangedPixels(*FOld, images.Old, *FNew, images.New, D) : ChangedPixels(*FOld, *FNew, D, Choice().ImageDef);
    ShowSide(OldPicture, *FOld, old.Definition, images.Old);
    ShowSide(NewPicture, *FNew, now.Definition, images.New);
    FStatus->setText(StatusText());
}

void TfrmYpfCompare::ShowSide(TPictureBox* Box, const TAsYpf& Ypf, int32_t Definition, int32_t Image)
{
    // A side without the choice shows the bare checkerboard.
    QImage picture = SurfaceImage(ComposePicture(Ypf, Box->width(), Box->height(), FBase, Definition, Image));
    if (FMarkChanges && !FMarked.Mask.empty())
        picture = WithChangesMarked(picture, FMarked, FBase);
    Box->SetPicture(std::move(picture), QPoint(FBase.X, FBase.Y));
}

// Refusing the event keeps the window and its sprites alive once hidden. The timer is stopped, or
// a hidden window would go on drawing frames.
void TfrmYpfCompare::closeEvent(QCloseEvent* event)
{
    AnimationTimer->stop();
    // Closing only hides the window for later reuse.
    hide();
    event->ignore();
}

void TfrmYpfCompare::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Pictures are composed to their box's size, so a resize needs new ones and not just a
    // repaint.
    WithErrorBox([this] { ShowChosen(); });
}

} // namespace kelvandor::ui
