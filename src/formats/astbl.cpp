/*
 * Reads a versioned list of six-byte records into memory and turns such a list into
 * comma-separated text. The load checks the version, then the count, and decodes into local
 * vectors; the object takes the result in the last step. PortalText therefore works on a complete
 * table, old or new.
 */
#include "astbl.h"

#include "archive/Errors.h"
#include "archive/StrmHelper.h"
#include "archive/Translation.h"

namespace kelvandor {

namespace {
constexpr int64_t RecordSize = 6;
constexpr uint16_t SupportedVersion = 1;
}

void TAsTbl::LoadFromStream(TStream& Stream)
{
    const uint16_t version = ReadUInt16(Stream);
    if (version != SupportedVersion)
        throw EUnsupportedFile(
            Stream.CauseAt(TrFormat("バージョン {} のファイルです。ポータル テーブルはバージョン {} です", version, SupportedVersion)));
    // A damaged count fails with the read error here instead of asking for
    // gigabytes that the file cannot fill.
    const int32_t count = ReadCount(Stream, RecordSize, TrLater("ポータル テーブル"));
    const int64_t bytes = RecordSize * count;
    std::vector<uint8_t> raw;
    std::vector<TAsPortal> portals;
    try {
        raw.resize(static_cast<size_t>(bytes));
        portals.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    Stream.ReadBuffer(raw.data(), bytes);
    // Fields are little-endian on any host.
    for (size_t i = 0; i < portals.size(); ++i) {
        const uint8_t* p = raw.data() + i * RecordSize;
        portals[i] = {LoadLE16(p), LoadLE16(p + 2), LoadLE16(p + 4)};
    }
    FPortals = std::move(portals);
}

std::u16string PortalText(const TAsTbl& Table)
{
    std::string text;
    // Sixteen characters a line is an estimate, not a limit: the longest line, three times 65535
    // with commas and line end, takes 19.
    text.reserve(static_cast<size_t>(Table.Count()) * 16);
    for (int32_t i = 0; i < Table.Count(); ++i) {
        const TAsPortal p = Table.Portals(i);
        text += std::to_string(p.MapID) + ',' + std::to_string(p.X) + ',' + std::to_string(p.Y) + "\r\n";
    }
    // Widening char by char is correct because the text holds just digits, commas and line ends,
    // which are ASCII.
    return std::u16string(text.begin(), text.end());
}

} // namespace kelvandor
