/*
 * Tracks members from wanted, through out, to kept. Want sets the queue, Take hands out a job
 * stamped with the epoch, and Put files its result at the front of a recency list that Find
 * reorders. The class holds no lock, so callers on several threads must take turns.
 */
#include "ThumbnailStore.h"

#include <algorithm>

namespace kelvandor {

void TThumbnailStore::Clear()
{
    ++FEpoch;
    FOrder.clear();
    FKept.clear();
    FOut.clear();
    FWanted.clear();
    FNextWanted = 0;
    FBytes = 0;
}

void TThumbnailStore::Want(std::span<const int32_t> Members)
{
    FWanted.assign(Members.begin(), Members.end());
    FNextWanted = 0;
}

TThumbnailJob TThumbnailStore::Take()
{
    while (FNextWanted < FWanted.size()) {
        const int32_t member = FWanted[FNextWanted++];
        // The cursor has already moved on, so a skipped member returns only through another Want.
        if (member < 0 || FKept.contains(member) || FOut.contains(member))
            continue;
        FOut.insert(member);
        return {member, FEpoch};
    }
    return {};
}

std::vector<int32_t> TThumbnailStore::Upcoming(size_t Count) const
{
    std::vector<int32_t> upcoming;
    for (size_t k = FNextWanted; k < FWanted.size() && upcoming.size() < Count; ++k) {
        const int32_t member = FWanted[k];
        // Take drops repeats through FOut; nothing is taken here, so the result itself is
        // searched.
        if (member >= 0 && !FKept.contains(member) && !FOut.contains(member) &&
            std::find(upcoming.begin(), upcoming.end(), member) == upcoming.end())
            upcoming.push_back(member);
    }
    return upcoming;
}

void TThumbnailStore::Put(const TThumbnailJob& Job, std::shared_ptr<const TThumbnail> Thumbnail)
{
    // The epoch is tested first, so a stale job cannot erase a newer job for the same member. A
    // null thumbnail still ends its job.
    if (Job.Epoch != FEpoch || FOut.erase(Job.Member) == 0 || Thumbnail == nullptr)
        return;
    const size_t bytes = Thumbnail->Bytes();
    FOrder.push_front({Job.Member, std::move(Thumbnail), bytes});
    FKept[Job.Member] = FOrder.begin();
    FBytes += bytes;
    while (FBytes > FBudget && FOrder.size() > 1) {
        const TKept& oldest = FOrder.back();
        FBytes -= oldest.Bytes;
        FKept.erase(oldest.Member);
        FOrder.pop_back();
    }
}

std::shared_ptr<const TThumbnail> TThumbnailStore::Find(int32_t Member)
{
    const auto found = FKept.find(Member);
    if (found == FKept.end())
        return nullptr;
    // Splicing relinks the node without invalidating the iterator in FKept.
    FOrder.splice(FOrder.begin(), FOrder, found->second);
    return found->second->Thumbnail;
}

std::shared_ptr<const TThumbnail> TThumbnailStore::Peek(int32_t Member) const
{
    const auto found = FKept.find(Member);
    return found == FKept.end() ? nullptr : found->second->Thumbnail;
}

} // namespace kelvandor
