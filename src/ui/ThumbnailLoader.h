#pragma once
// Draws the thumbnails the grid wants on a small pool of threads, never on
// the window's: the core's store decides what is drawn next and keeps what
// was drawn; this hands its jobs to the threads and their thumbnails back.

#include "formats/ThumbnailStore.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace kelvandor {
class TAsDat;
}

namespace kelvandor::ui {

class TThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit TThumbnailLoader(QObject* parent = nullptr);
    // Waits for the thumbnails being drawn; their results are dropped.
    ~TThumbnailLoader() override;

    // The archive the members are drawn from, at Side pixels: what was
    // drawn before is forgotten. Dat may be null (nothing is drawn).
    void Reset(const TAsDat* Dat, int Side);
    [[nodiscard]] int Side() const { return FSide; }

    // The sprite members the grid wants now, most wanted first; work for
    // the others is dropped.
    void Want(const std::vector<int32_t>& Members);

    // A drawn thumbnail (now the most recently shown), or null.
    [[nodiscard]] std::shared_ptr<const TThumbnail> Find(int Member) { return FStore.Find(Member); }
    [[nodiscard]] std::shared_ptr<const TThumbnail> Peek(int Member) const { return FStore.Peek(Member); }
    [[nodiscard]] const TThumbnailStore& Store() const { return FStore; }
    // No thumbnail is being drawn and none is waiting.
    [[nodiscard]] bool Idle() const { return FRunning == 0; }

    // How many threads draw at once.
    [[nodiscard]] int Threads() const { return FPool.maxThreadCount(); }

signals:
    // The thumbnail of Member has been drawn.
    void Drawn(int Member);

private:
    void StartJobs();
    void Finished(TThumbnailJob Job, std::shared_ptr<const TThumbnail> Thumbnail);

    TThumbnailStore FStore;
    QThreadPool FPool;
    const TAsDat* FDat = nullptr;
    int FSide = ThumbnailDefaultSide;
    int FRunning = 0;
};

} // namespace kelvandor::ui
