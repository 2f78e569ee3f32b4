#pragma once
// Dragging members out of the member list: the program the drag ends on
// gets files holding the members' bytes, named by the file-name part of
// each member name. They are written through the one file writer into a
// folder of this run's own, which goes when the program ends.

#include "archive/asdat.h"

#include <QMimeData>
#include <QObject>
#include <QUrl>

#include <exception>
#include <memory>
#include <vector>

class QTemporaryDir;
class QAbstractItemView;
class QWidget;

namespace kelvandor::ui {

class TFileListModel;

// Where dragged members are written: one folder per run, made at the first
// write, with a folder per drag inside it.
class TDragFolder {
public:
    TDragFolder();
    ~TDragFolder();
    TDragFolder(const TDragFolder&) = delete;
    TDragFolder& operator=(const TDragFolder&) = delete;

    // The run's folder; empty until something was written.
    [[nodiscard]] QString Path() const;
    // A folder no earlier drag used, relative to Path(); makes the run's
    // folder when needed (EFCreateError when it cannot).
    [[nodiscard]] QString NextDrag();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    int FDrags = 0;
};

// The data one drag carries: local file URLs, one per member. The files are
// written when the target first asks for them, so a drag that is abandoned
// writes nothing. Valid only while its drag runs: the members refer to the
// open archive.
class TMemberMimeData : public QMimeData {
    Q_OBJECT
public:
    struct TFile {
        TAsDatItem Member;
        QString Relative; // inside the drag's folder: "<k>/<file name>"
    };
    // refused: the members whose names give no file name, with the reason.
    TMemberMimeData(TDragFolder& folder, std::vector<TFile> files, QStringList refused);
    // Refused names and a failed write are reported once the drag is over.
    ~TMemberMimeData() override;

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void WriteFiles() const;

    TDragFolder& FFolder;
    std::vector<TFile> FFiles;
    QStringList FRefused;
    mutable bool FWritten = false;
    mutable QList<QUrl> FUrls;
    mutable std::exception_ptr FFailure;
};

// Makes the list's rows draggable out of the window. A drag that ends
// anywhere in the list's own window is refused there by its drop component
// (TDragDrop): it writes and opens nothing.
class TMemberDrag : public QObject {
    Q_OBJECT
public:
    TMemberDrag(QAbstractItemView* list, TFileListModel* model, const TAsDat& dat);

    // The data of a drag of these members (archive indexes), nullptr when
    // no member gives a file.
    [[nodiscard]] QMimeData* DragData(const std::vector<int32_t>& members);
    [[nodiscard]] const TDragFolder& Folder() const { return FFolder; }

private:
    const TAsDat& FDat;
    TDragFolder FFolder;
};

} // namespace kelvandor::ui
