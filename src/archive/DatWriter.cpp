#include "DatWriter.h"

#include "Errors.h"
#include "StrmHelper.h"
#include "asdat.h"

#include <algorithm>

namespace kelvandor {

namespace {

constexpr uint64_t EntryBytes = sizeof(TAsDatIndexEntry);

void WriteWithIndex(TStream& target, const std::vector<uint8_t>& index, std::span<const TDatWriterMember> members,
                    const TDatMemberDone& done)
{
    target.WriteBuffer(index.data(), static_cast<int64_t>(index.size()));
    int64_t end = static_cast<int64_t>(index.size());
    for (size_t first = 0; first < members.size();) {
        const TDatWriterMember& m = members[first];
        size_t last = first + 1;
        if (m.From == nullptr) {
            m.Copy(target);
        } else {
            int64_t run = m.Size;
            while (last < members.size() && members[last].From == m.From &&
                   members[last].FromOffset == m.FromOffset + run)
                run += members[last++].Size;
            if (run != 0) {
                m.From->SetPosition(m.FromOffset);
                target.CopyFrom(*m.From, run);
            }
        }
        for (; first < last; ++first) {
            end += members[first].Size;
            if (done)
                done(members[first]);
        }
    }
    // Offsets were fixed before the bytes were copied: a member that came out
    // another length would misplace every member after it.
    if (target.Position() != end)
        throw EWriteError();
}

} // namespace

EDatTooLarge::EDatTooLarge(uint64_t bytes)
    : Exception(TrFormat("DATファイルが大きすぎます ({} バイト、上限 {} バイト)", bytes, DatMaxBytes))
{
}

std::vector<uint8_t> DatIndex(std::span<const TDatWriterMember> members)
{
    // The count and the end marker's entry besides one entry a member.
    const uint64_t entries = uint64_t{members.size()} + 1;
    const uint64_t indexBytes = 4 + EntryBytes * entries;
    uint64_t end = indexBytes;
    for (const TDatWriterMember& m : members)
        end += m.Size;
    if (end > DatMaxBytes)
        throw EDatTooLarge(end);

    std::vector<uint8_t> index(static_cast<size_t>(indexBytes), 0);
    StoreLE32(index.data(), static_cast<uint32_t>(entries));
    uint8_t* entry = index.data() + 4;
    auto offset = static_cast<uint32_t>(indexBytes);
    for (const TDatWriterMember& m : members) {
        // A zero byte would end the name early; more than the field holds
        // would run into the next entry.
        if (m.Name.size() > DatNameFieldBytes || std::find(m.Name.begin(), m.Name.end(), 0) != m.Name.end())
            throw Exception(Tr("メンバー名を格納できません"));
        StoreLE32(entry, offset);
        std::copy(m.Name.begin(), m.Name.end(), entry + 4);
        entry += EntryBytes;
        offset += m.Size;
    }
    // The end marker: where the last member ends, and an empty name.
    StoreLE32(entry, offset);
    return index;
}

void WriteDat(const TSink& target, std::span<const TDatWriterMember> members, const TDatMemberDone& done)
{
    // The index is made, and so checked, before the output file is.
    const std::vector<uint8_t> index = DatIndex(members);
    target.Write([&](TStream& file) { WriteWithIndex(file, index, members, done); });
}

TNameProblem EncodeDatName(const TEncoding& encoding, std::u16string_view name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (name.empty())
        return TNameProblem::Empty;
    std::optional<std::vector<uint8_t>> encoded = encoding.Encode(name);
    // U+0000 encodes to a zero byte, which would end the stored name there.
    if (!encoded || std::find(encoded->begin(), encoded->end(), 0) != encoded->end())
        return TNameProblem::NotInCodePage;
    if (encoded->size() > DatNameMaxBytes)
        return TNameProblem::TooLong;
    bytes = *std::move(encoded);
    return TNameProblem::None;
}

} // namespace kelvandor
