#pragma once
// The sprite comparison window: a changed sprite's old and new versions side
// by side, one choice of definition, image or animation shown in both, the
// animations played in step on one clock, and the changed pixels marked on
// request. What each side shows is the core's (ComparisonView.h); this
// window only draws it.

#include "PictureBox.h"

#include "formats/Compose.h"
#include "formats/ComparisonView.h"
#include "formats/asypf.h"

#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QListWidget;
class QTimer;

namespace kelvandor::ui {

class TCountListModel;

class TfrmYpfCompare : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYpfCompare(QWidget* parent = nullptr);
    ~TfrmYpfCompare() override;

    // Shows two versions of the sprite named Name, nothing chosen, and
    // brings the window up.
    void ShowSprites(std::unique_ptr<TAsYpf> Old, std::unique_ptr<TAsYpf> New, const QString& Name);

    // Handlers of the lists, as the sprite viewer names them.
    void lbImagesClick();
    void lbImageDefsClick();
    void lbAnimationDefsClick();
    void AnimationTimerTimer();

    // What the lists have chosen, and what each side shows of it.
    [[nodiscard]] TSpriteChoice Choice() const;
    [[nodiscard]] TSpriteChoice OldChoice() const;
    [[nodiscard]] TSpriteChoice NewChoice() const;
    // Chooses from code, as a click on the row would.
    void ChooseDefinition(int row);
    void ChooseImageDef(int row);
    void ChooseAnimation(int number);

    // The animation's clock, in milliseconds, and the frame each side shows.
    [[nodiscard]] uint64_t Time() const { return FTime; }
    [[nodiscard]] TAnimationsInStep::TFrames Frames() const;
    [[nodiscard]] bool Playing() const;
    void PlayPause();
    // Both sides a moment on (or back), where either changes its frame.
    void StepFrame(int delta);

    // Changed pixels drawn in the marking colour over both pictures.
    void SetMarkChanges(bool on);
    [[nodiscard]] bool MarkChanges() const { return FMarkChanges; }
    // The pixels marked now; empty when nothing is marked.
    [[nodiscard]] const TChangedPixels& Marked() const { return FMarked; }

    void SetZoom(int zoom);
    [[nodiscard]] int Zoom() const { return OldPicture->Zoom(); }
    [[nodiscard]] TBasePoint BasePoint() const { return FBase; }
    [[nodiscard]] const TAsYpf& OldYpf() const { return *FOld; }
    [[nodiscard]] const TAsYpf& NewYpf() const { return *FNew; }
    [[nodiscard]] QString StatusText() const;

    QListView* lbImages = nullptr;
    QListView* lbImageDefs = nullptr;
    QListWidget* lbAnimationDefs = nullptr;
    TPictureBox* OldPicture = nullptr;
    TPictureBox* NewPicture = nullptr;
    QLabel* OldCaption = nullptr;
    QLabel* NewCaption = nullptr;
    QCheckBox* cbMarkChanges = nullptr;
    QTimer* AnimationTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildActions();
    // Draws both sides for what is chosen now.
    void ShowChosen();
    void ShowSide(TPictureBox* Box, const TAsYpf& Ypf, int32_t Definition, int32_t Image);
    void Schedule();

    std::unique_ptr<TAsYpf> FOld, FNew;
    std::optional<TAnimationsInStep> FInStep; // while an animation is chosen
    uint64_t FTime = 0;
    TBasePoint FBase;
    bool FMarkChanges = false;
    TChangedPixels FMarked;
    TCountListModel* FImagesModel = nullptr;
    TCountListModel* FImageDefsModel = nullptr;
    QLabel* FStatus = nullptr;
};

} // namespace kelvandor::ui
