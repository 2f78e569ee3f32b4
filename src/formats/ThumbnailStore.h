#pragma once
// The thumbnails a grid has drawn and the ones it still wants drawn, for one
// archive at one size: drawn ones are kept while they fit a memory budget,
// the least recently shown going first; the work follows the view, so a
// cell scrolled away before its turn is never drawn. The viewer's threads
// and the page's worker both draw from it.

#include "formats/Thumbnail.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvandor {

// The most memory a grid's drawn thumbnails hold.
inline constexpr size_t ThumbnailCacheBytes = size_t{64} << 20;

// A member handed out to be drawn. A job taken before Clear is stale: what
// it draws is not kept.
struct TThumbnailJob {
    int32_t Member = -1;
    uint64_t Epoch = 0;
};

class TThumbnailStore {
public:
    explicit TThumbnailStore(size_t BudgetBytes = ThumbnailCacheBytes) : FBudget(BudgetBytes) {}

    // Another archive, or another size: nothing drawn is kept, nothing is
    // wanted, and the jobs out now are stale.
    void Clear();

    // The members the view wants now, most wanted first (the cells on
    // screen, then those just ahead of the scroll). It replaces what was
    // wanted before: a member no longer among them is not handed out.
    void Want(std::span<const int32_t> Members);

    // The next member to draw: the most wanted one that is neither kept nor
    // out being drawn. None (Member -1) when there is no such member.
    [[nodiscard]] TThumbnailJob Take();

    // The members Take would hand out next, at most Count of them, in that
    // order, none taken: what a front end may read ahead.
    [[nodiscard]] std::vector<int32_t> Upcoming(size_t Count) const;

    // A job's thumbnail, kept unless the job is stale; the least recently
    // shown ones go while more than the budget is held (the newest stays,
    // whatever its size). Either way the job is no longer out.
    void Put(const TThumbnailJob& Job, std::shared_ptr<const TThumbnail> Thumbnail);

    // A kept thumbnail, now the most recently shown; null when there is none.
    [[nodiscard]] std::shared_ptr<const TThumbnail> Find(int32_t Member);
    // The same, leaving the order as it is (for a tip).
    [[nodiscard]] std::shared_ptr<const TThumbnail> Peek(int32_t Member) const;

    [[nodiscard]] size_t Bytes() const { return FBytes; }
    [[nodiscard]] size_t Kept() const { return FKept.size(); }
    [[nodiscard]] size_t Out() const { return FOut.size(); }
    [[nodiscard]] size_t Budget() const { return FBudget; }

private:
    struct TKept {
        int32_t Member;
        std::shared_ptr<const TThumbnail> Thumbnail;
        size_t Bytes;
    };

    size_t FBudget;
    size_t FBytes = 0;
    uint64_t FEpoch = 0;
    std::list<TKept> FOrder; // most recently shown first
    std::unordered_map<int32_t, std::list<TKept>::iterator> FKept;
    std::unordered_set<int32_t> FOut; // jobs of this epoch not yet put
    std::vector<int32_t> FWanted;
    size_t FNextWanted = 0; // FWanted before it has been handed out or found kept
};

} // namespace kelvandor
