#pragma once
// Watches the one loose file a preview window shows and reloads it when it
// changes on disk. Editors and `kelvandor-cli import -o` replace a file by
// renaming another over it, which ends a watch on the file itself, so its
// folder is watched too and the file's watch is set again after each change.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace kelvandor::ui {

class TFileWatch : public QObject {
    Q_OBJECT
public:
    // Quiet time after the last change before the file is read again, so a
    // file written in several steps is read once, whole.
    static constexpr int SettleMs = 200;

    // Watching ends when window hides: a closed preview reloads nothing and
    // reports nothing.
    explicit TFileWatch(QWidget* window);

    // Loads the file again; a failure is an exception and must leave the
    // window showing what it showed before.
    std::function<void()> Reload;

    // Starts watching Path (replacing any earlier file); the content shown
    // now counts as good.
    void Watch(const QString& Path);
    void Stop();
    [[nodiscard]] const QString& FileName() const { return FPath; }
    [[nodiscard]] bool Watching() const { return !FPath.isEmpty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a replaced or rewritten file changes; a folder that changes for
    // another file's sake leaves it as it is.
    struct TStamp {
        bool Exists = false;
        qint64 Size = 0;
        QDateTime Modified;
        QDateTime Changed;
        bool operator==(const TStamp&) const = default;
    };
    [[nodiscard]] TStamp StampOf() const;
    void Settled();
    void Arm();

    QWidget* FWindow;
    QFileSystemWatcher* FWatcher;
    QTimer* FSettle;
    QString FPath;
    TStamp FLoaded;        // the file as it was when last read
    bool FChanged = false; // the file itself reported a change
    bool FFailing = false; // the last reload failed and was reported (in a box or counted into one)
};

} // namespace kelvandor::ui
