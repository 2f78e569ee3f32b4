#pragma once
// Writing DAT archives. The layout is the one the game's own archives have:
// the entry count, one 36-byte entry per member, the end-marker entry, then
// the members' bytes back to back in index order right behind the index. An
// archive laid out this way, read and written again, comes out byte for byte
// the same.

#include "Encodings.h"
#include "Errors.h"
#include "SafePath.h"
#include "Sink.h"
#include "Streams.h"
#include "Strings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvandor {

// A name field is 32 bytes; a new name leaves room for its ending zero.
constexpr size_t DatNameFieldBytes = 32;
constexpr size_t DatNameMaxBytes = DatNameFieldBytes - 1;
// Offsets are unsigned 32-bit: the end marker's, the archive's length, too.
constexpr uint64_t DatMaxBytes = 0xFFFFFFFFu;

// One member as the writer takes it.
struct TDatWriterMember {
    // The name's code-page bytes as stored: no zero byte, at most 32 (a
    // name kept from an archive may fill its field).
    std::vector<uint8_t> Name;
    uint32_t Size = 0;
    // Where its bytes come from: Size bytes of From at FromOffset; or, when
    // From is null, what Copy writes at the stream's position, exactly Size
    // bytes.
    TStream* From = nullptr;
    int64_t FromOffset = 0;
    std::function<void(TStream&)> Copy = nullptr;
};

// Told of each member once its bytes are written.
using TDatMemberDone = std::function<void(const TDatWriterMember&)>;

// The archive would not fit the format's 32-bit offsets.
class EDatTooLarge : public Exception {
public:
    explicit EDatTooLarge(uint64_t bytes);
};

// The index for members laid out back to back behind it: the count, the
// entries and the end marker, as one block. Throws EDatTooLarge, and
// Exception for a name the writer cannot store.
[[nodiscard]] std::vector<uint8_t> DatIndex(std::span<const TDatWriterMember> members);

// Writes the archive as the sink's file (a stream that must be empty, or a
// file written whole or not at all: TFileSink): the index in one write,
// then the members' bytes in order. Members that lie back to back in the
// same From are copied with one call, so an archive copied with one member
// changed costs about what copying the file costs. Everything is checked
// before the sink is asked for its file; a source that ends early fails
// with EReadError, a Copy that writes other than Size bytes with
// EWriteError.
void WriteDat(const TSink& target, std::span<const TDatWriterMember> members, const TDatMemberDone& done = {});

// The bytes a new member named name is stored with, or the problem that
// keeps it from being stored (Empty, NotInCodePage or TooLong); bytes is
// left empty then.
[[nodiscard]] TNameProblem EncodeDatName(const TEncoding& encoding, std::u16string_view name,
                                            std::vector<uint8_t>& bytes);

} // namespace kelvandor
