#pragma once
// The sprite viewer window (Tfrmypf): lists a sprite file's definitions,
// image definitions and animations, draws one image over the checkerboard at
// a base point the user can drag, and plays animations with each frame's own
// time.

#include "PictureBox.h"

#include "formats/Compose.h"
#include "formats/SpriteViewer.h"
#include "formats/asypf.h"

#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QListView;
class QListWidget;
class QStatusBar;
class QTimer;

namespace kelvandor::ui {

class TCountListModel;
class TFileWatch;

class Tfrmypf : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmypf(QWidget* parent = nullptr);
    ~Tfrmypf() override;

    // Loads the sprite file at the stream's position and lists it. A file
    // that fails to load changes nothing: the previous one stays viewable.
    void ShowYPF(TStream& Stream, const QString& FileName);
    // Shows a sprite file from disk and reloads it whenever it changes
    // there, keeping what is chosen in the lists where it still exists.
    void ShowYPFFile(const QString& Path);
    [[nodiscard]] TFileWatch* FileWatch() const { return FWatch; }

    // Handlers, named after their controls and events.
    void FormCreate();
    void FormDestroy();
    void FormClose();
    void FormResize();
    void Image1MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(Qt::MouseButton Button, int X, int Y);
    void lbImagesClick();
    void lbImageDefsClick();
    void lbAnimationDefsClick();
    void AnimationTimerTimer();

    // Zoom (1 to 8), animation control, crosshair: additions of this viewer
    // that leave everything above as it is at 1x.
    static constexpr int MaxZoom = kelvandor::MaxZoom;
    // Kept within the core's range, as the page's zoom is.
    void SetZoom(int zoom);
    [[nodiscard]] int Zoom() const { return Image1->Zoom(); }
    void PlayPause();
    void StepFrame(int delta);
    void ToggleCrosshair();
    // The shown still image or animation frame as PNG, the chosen animation
    // as animated WebP, each under a name the user picks.
    void SaveShownImage();
    void SaveAnimation();
    // The image definition on screen, -1 when none.
    [[nodiscard]] int ShownImageDef() const;
    // The status line, with the pixel under the pointer when it is over the
    // picture.
    [[nodiscard]] QString StatusText(const std::optional<TPointedPixel>& pointer = std::nullopt) const;
    void SetShownImageDamaged(bool damaged);

    // Selected rows, -1 when none; setting them from code fires no handler.
    [[nodiscard]] int SelectedDefinition() const;
    [[nodiscard]] int SelectedImageDef() const;
    [[nodiscard]] int SelectedAnimationRow() const;
    void SelectDefinition(int row);
    void SelectImageDef(int row);
    void SelectAnimationRow(int row);

    [[nodiscard]] TBasePoint BasePoint() const { return {FBaseX, FBaseY}; }
    [[nodiscard]] bool DefaultBasePos() const { return FDefaultBasePos; }
    [[nodiscard]] const TAsYpf& Ypf() const { return *FYpf; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QListView* lbImages = nullptr;
    QListView* lbImageDefs = nullptr;
    QListWidget* lbAnimationDefs = nullptr;
    QFrame* Panel1 = nullptr;
    TPictureBox* Image1 = nullptr;
    QTimer* AnimationTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawAnimationFrame();
    // The animation FAnimationDefIndex names in the chosen definition;
    // nullptr when no definition is chosen or it has no such animation.
    [[nodiscard]] const TAsYpfAnimationDef* ChosenAnimation() const;
    void ComposeAndShow(int D, int I);
    void BuildActions();
    void ShowPointer(QPoint widgetPoint);
    void LayOut();
    void SetDefaultBasePoint();
    // What the lists have chosen, by number, to be chosen again after a
    // reload; the base point is left as it is anyway.
    struct TViewState {
        int Definition = -1;
        int ImageDef = -1;
        int Animation = -1; // the animation's number, -1 when none plays
        int32_t Frame = 0;  // the frame on screen
        bool Playing = false;
    };
    [[nodiscard]] TViewState ViewState() const;
    void RestoreViewState(const TViewState& state);
    void ReloadYPFFile();
    // Shows a sprite loaded whole in place of the one shown: its images
    // listed, nothing chosen.
    void Adopt(std::unique_ptr<TAsYpf> Loaded);

    std::unique_ptr<TAsYpf> FYpf;
    bool FDefaultBasePos = false;
    int32_t FBaseX = 0;
    int32_t FBaseY = 0;
    int32_t FAnimationDefIndex = 0;
    int32_t FCurrentAnimationFrame = 0;
    bool FMouseDown = false;
    QPoint FMouseDownPos;
    QPoint FBasePosAtMouseDown;
    // Part of the image on screen lies outside its file: the status line says so.
    bool FShownImageDamaged = false;

    QStatusBar* FStatusBar = nullptr;
    QLabel* FPointerLabel = nullptr;
    TCountListModel* FImagesModel = nullptr;
    TCountListModel* FImageDefsModel = nullptr;
    TFileWatch* FWatch = nullptr;
};

} // namespace kelvandor::ui
