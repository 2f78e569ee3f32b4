#include "ThumbnailLoader.h"

#include "archive/asdat.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace kelvandor::ui {

TThumbnailLoader::TThumbnailLoader(QObject* parent) : QObject(parent)
{
    // Two threads, or as many as there are cores up to four: the window's
    // own thread stays free, and a scroll's new cells are not queued behind
    // many old ones.
    FPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
}

TThumbnailLoader::~TThumbnailLoader()
{
    FPool.clear();
    FPool.waitForDone();
}

void TThumbnailLoader::Reset(const TAsDat* Dat, int Side)
{
    FDat = Dat;
    FSide = ClampedThumbnailSide(Side);
    // Jobs out now are stale: what they draw is dropped when it comes.
    FStore.Clear();
}

void TThumbnailLoader::Want(const std::vector<int32_t>& Members)
{
    FStore.Want(Members);
    StartJobs();
}

void TThumbnailLoader::StartJobs()
{
    // One job waits behind each running one, so a thread that finishes
    // starts the next at once instead of waiting for the window's thread
    // to take its picture; no more, so a scroll's new cells come soon.
    while (FDat != nullptr && FRunning < 2 * FPool.maxThreadCount()) {
        const TThumbnailJob job = FStore.Take();
        if (job.Member < 0 || job.Member >= FDat->Count())
            return;
        // The member is copied out here, on the window's thread: the
        // archive may be reloaded while the job runs.
        TThumbnailMember member = ThumbnailMemberOf(*FDat, job.Member);
        ++FRunning;
        FPool.start([this, job, member = std::move(member), side = FSide] {
            std::shared_ptr<const TThumbnail> drawn;
            try {
                drawn = std::make_shared<const TThumbnail>(MemberThumbnail(member, side));
            } catch (...) {
                // Out of memory: the cell keeps its placeholder.
            }
            QMetaObject::invokeMethod(this, [this, job, drawn] { Finished(job, drawn); }, Qt::QueuedConnection);
        });
    }
}

void TThumbnailLoader::Finished(TThumbnailJob Job, std::shared_ptr<const TThumbnail> Thumbnail)
{
    --FRunning;
    const bool kept = Thumbnail != nullptr;
    FStore.Put(Job, std::move(Thumbnail));
    if (kept && FStore.Peek(Job.Member) != nullptr)
        emit Drawn(Job.Member);
    StartJobs();
}

} // namespace kelvandor::ui
