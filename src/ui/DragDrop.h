#pragma once
// A component that makes one widget accept files and folders dropped on it
// from the desktop, reports every accepted path, then the end of the drop
// with the first accepted path in FileName.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace kelvandor::ui {

// Files dragged from the control's own window (members out of its list)
// are not files dropped on it: asking for them would write them, and
// dropping them back would open one of them. The drop component refuses
// them wherever in the window they are aimed; a text drag inside a line
// edit of that window goes on.
[[nodiscard]] bool IsOwnFileDrag(const QObject* source, const QWidget* control, const QMimeData* data);

class TDragDrop : public QObject {
    Q_OBJECT
public:
    using TDragDropEvent = std::function<void(TDragDrop* Sender, const QString& Path, bool IsFile)>;
    using TNotifyEvent = std::function<void(TDragDrop* Sender)>;

    // Owned by its form; no widget is hooked until Control is assigned or
    // loading ends.
    explicit TDragDrop(QWidget* AOwner);
    ~TDragDrop() override;

    [[nodiscard]] bool AllowDir() const { return FAllowDir; }
    void SetAllowDir(bool value) { FAllowDir = value; }
    [[nodiscard]] bool AllowFile() const { return FAllowFile; }
    void SetAllowFile(bool value) { FAllowFile = value; }

    [[nodiscard]] QWidget* Control() const { return FControl; }
    // Hooks Value (the owner when null) and unhooks the previous control.
    void SetControl(QWidget* Value);
    // Called by the owner once it is set up: a component whose Control was
    // left empty targets its owner.
    void Loaded();

    TDragDropEvent OnDropFile;
    TNotifyEvent OnDropFilesComplete;

    // The path the latest drop reported; the lists hold paths only while a
    // drop is handled.
    [[nodiscard]] const QString& FileName() const { return FFileName; }
    [[nodiscard]] const QStringList& Directories() const { return FDirectories; }
    [[nodiscard]] const QStringList& Files() const { return FFiles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One drop of local paths, in the order given: every accepted path is
    // reported while the drop lasts, then, once it has ended, the first in
    // FileName.
    void DropFiles(const QStringList& paths);
    void DropFilesComplete();
    void Unhook();

    bool FAllowDir = false;
    bool FAllowFile = true;
    bool FOrgAcceptDrops = false; // the control's setting before the hook
    QPointer<QWidget> FControl;
    QStringList FDirectories;
    QStringList FFiles;
    QString FFileName;
};

} // namespace kelvandor::ui
