// The core's entry points for the page, through embind: the page's worker
// opens the archive the user chose and asks for rows as its list shows
// them. Every rule stays here in the core; the page only lays rows out.

#include "WebArchive.h"

#include "AnswerOrError.h"

#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Utf8.h"
#include "archive/Errors.h"
#include "formats/MemberKind.h"
#include "formats/ProgramVersion.h"
#include "platform/SystemError.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvandor::web {

// Lets JavaScript open an archive piece by piece and read its member list as text. BeginOpen says
// how much of the index is wanted; IndexRoom and TakeIndex then alternate until TakeIndex answers
// 0, and EndOpen gives the outcome. The half-read archive lives in FLoading while FDat and FList
// go on serving the one shown. FList is built on FDat, so a new index is moved into that object
// instead of replacing it. A failure on the way is kept in FOpenFailure until EndOpen reports it.
WebArchive::WebArchive() : FDat(std::make_unique<TAsDat>()), FList(*FDat) {}

// Sizes cross as double because JavaScript numbers are doubles, exact for whole numbers up to
// 2^53, where a 32-bit integer would end at 2 GiB. An opening still under way is dropped first.
double WebArchive::BeginOpen(const std::string& name, double size)
{
    AbandonOpen();
    // Read in the names' encoding of the archive shown, so that it can take
    // the index over.
    FLoading = std::make_unique<TAsDat>();
    FLoading->SetEncoding(FDat->Encoding());
    FFeed = std::make_unique<TAsDatIndexFeed>(*FLoading, name, static_cast<int64_t>(size));
    return static_cast<double>(FFeed->Wanted());
}

// JavaScript writes the piece straight into this view of the module's memory. The view holds only
// until FPiece is resized or the memory grows, so it is to be fetched afresh for each piece. A
// negative count gives an empty one.
emscripten::val WebArchive::IndexRoom(int32_t count)
{
    FPiece.resize(static_cast<size_t>(std::max(count, 0)));
    return emscripten::val(emscripten::typed_memory_view(FPiece.size(), FPiece.data()));
}

// 0 means that no more is wanted, whether the index is complete, has failed or was never begun;
// EndOpen tells these apart. The count is held to the room given: 70000 bytes claimed for a room
// of 65536 are taken as 65536.
double WebArchive::TakeIndex(int32_t count)
{
    if (!FFeed)
        return 0;
    try {
        FFeed->Take({FPiece.data(), std::min(FPiece.size(), static_cast<size_t>(std::max(count, 0)))});
        return static_cast<double>(FFeed->Wanted());
    } catch (const std::exception&) {
        // Kept for EndOpen to throw again inside AnswerOrError, so the page gets the message there
        // and no exception crosses from here.
        FOpenFailure = std::current_exception();
        FFeed.reset();
        return 0;
    }
}

void WebArchive::ReadFailed(bool timedOut)
{
    // The first failure stays: a read error that follows it does not hide the cause. With the feed
    // gone, a later TakeIndex answers 0.
    if (!FOpenFailure)
        FOpenFailure = std::make_exception_ptr(EReadFailure(os::SystemError{timedOut ? ETIMEDOUT : EIO}.Cause()));
    FFeed.reset();
}

emscripten::val WebArchive::EndOpen()
{
    emscripten::val answer = AnswerOrError([&] {
        if (FOpenFailure)
            std::rethrow_exception(FOpenFailure);
        if (!FFeed)
            throw EReadError();
        // Finish comes before anything shown is touched, so an index it rejects leaves FDat and
        // FList as they were. The list learns its member count only after FDat has the new index.
        FFeed->Finish();
        FDat->TakeIndexFrom(*FLoading);
        FList.SetMemberCount(FDat->Count());
        emscripten::val loaded = emscripten::val::object();
        loaded.set("count", FDat->Count());
        loaded.set("shown", FList.ShownCount());
        return loaded;
    });
    // Outside the guarded call, so the loading state is cleared after success and failure alike.
    AbandonOpen();
    return answer;
}

void WebArchive::AbandonOpen()
{
    // The feed first: it forgets the half index it leaves in FLoading.
    FFeed.reset();
    FLoading.reset();
    FPiece = {};
    FOpenFailure = nullptr;
}

// The filter comes as UTF-16 code units because embind passes a std::string as UTF-8, where half
// of a surrogate pair would be lost.
int32_t WebArchive::SetFilter(const emscripten::val& units)
{
    const std::vector<uint16_t> given = emscripten::vecFromJSArray<uint16_t>(units);
    FList.SetFilter(std::u16string(given.begin(), given.end()));
    return FList.ShownCount();
}

emscripten::val WebArchive::ClickHeader(int32_t column)
{
    const TMemberList::TSort sort = FList.SortOrder().AfterClickOn(column);
    FList.Sort(sort.Column, sort.Ascending);
    emscripten::val answer = emscripten::val::object();
    answer.set("column", sort.Column);
    answer.set("ascending", sort.Ascending);
    return answer;
}

std::string WebArchive::ShownRows(int32_t first, int32_t count) const
{
    std::string out;
    if (first < 0 || count <= 0)
        return out;
    // With 100 rows shown, first 90 and count 50 end at 100. First 120 gives min(50, -20), so end
    // is 100 again and the loop does not run. Limiting the count before adding also keeps a huge
    // count from overflowing.
    const int32_t end = first + std::min(count, FList.ShownCount() - first);
    for (int32_t row = first; row < end; ++row)
        AppendShownLine(*FDat, FList.MemberAt(row), out);
    return out;
}

// One line a member, its fields parted by tabs: member 3 with a clean name, offset 4096 and size
// 120 gives 3, 1, the name, 4096 and 120. A tab or line break within a name would split the row,
// which is why the name goes through VisibleName.
void WebArchive::AppendShownLine(const TAsDat& dat, int32_t member, std::string& out)
{
    AppendDecimal(static_cast<uint64_t>(member), out);
    out += dat.NameIsClean(member) ? "\t1\t" : "\t0\t";
    // The page's rows are text to read: a control shows as its symbol, and
    // the name is marked unclean, with its bytes in the tip.
    out += VisibleName(dat.NameView(member));
    out += '\t';
    AppendDecimal(dat.OffsetOf(member), out);
    out += '\t';
    AppendDecimal(dat.SizeOf(member), out);
    out += '\n';
}

emscripten::val WebArchive::FirstRows(int32_t count)
{
    // Archive order, every member shown: the first rows are the first
    // members, whole as soon as the entry after each is in.
    const bool archiveOrder = FList.Filter().empty() && FList.SortOrder().Column == TMemberList::NoSortColumn;
    // Null tells the page there is nothing to show early. Once the feed wants nothing more, the
    // whole list comes through EndOpen.
    if (!FFeed || !archiveOrder || FFeed->Wanted() == 0)
        return emscripten::val::null();
    const int32_t rows = std::min(std::max(count, 0), FFeed->Members());
    // Rows are given all together or not at all, so the page can ask again after the next piece.
    if (FFeed->Members() == 0 || FFeed->Complete() < rows)
        return emscripten::val::null();
    std::string text;
    for (int32_t member = 0; member < rows; ++member)
        AppendShownLine(*FLoading, member, text);
    // The list as it will be once the index is in, nothing selected yet;
    // the list shown stays on the archive open until then.
    TMemberList coming(*FLoading);
    coming.SetMemberCount(FFeed->Members());
    emscripten::val answer = emscripten::val::object();
    answer.set("rows", text);
    answer.set("shown", FFeed->Members());
    answer.set("status", coming.StatusText({}));
    return answer;
}

// The ranges come flat, as pairs of first row and end. Their sizes are simply added, so rows in
// overlapping ranges would count twice.
std::string WebArchive::Status(const emscripten::val& rowRanges) const
{
    const std::vector<int32_t> ranges = emscripten::vecFromJSArray<int32_t>(rowRanges);
    TMembersSize selected;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const TMembersSize part = FList.SizeOfRows(ranges[i], ranges[i + 1]);
        selected.Members += part.Members;
        selected.Bytes += part.Bytes;
    }
    return FList.StatusText(selected);
}

emscripten::val WebArchive::MembersOfRows(const emscripten::val& rowRanges) const
{
    const std::vector<int32_t> ranges = emscripten::vecFromJSArray<int32_t>(rowRanges);
    std::vector<int32_t> members;
    // The end of each pair is not included: 2, 5, 9, 10 means rows 2, 3, 4 and 9. A last number
    // without a partner is ignored, and rows outside the list are cut off.
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const int32_t end = std::min(ranges[i + 1], FList.ShownCount());
        for (int32_t row = std::max(ranges[i], 0); row < end; ++row)
            members.push_back(FList.MemberAt(row));
    }
    // A copy that JavaScript owns: the view into the heap goes with members.
    return emscripten::val::global("Int32Array").new_(emscripten::typed_memory_view(members.size(), members.data()));
}

emscripten::val WebArchive::NameTip(int32_t member) const
{
    return AnswerOrError([&] { return emscripten::val(FList.UncleanNameTip(member)); });
}

emscripten::val WebArchive::Encodings()
{
    emscripten::val list = emscripten::val::array();
    for (const TNameEncodingInfo& info : NameEncodings()) {
        emscripten::val entry = emscripten::val::object();
        entry.set("key", std::string(info.Key));
        entry.set("caption", ToUtf8(info.Caption));
        list.call<void>("push", entry);
    }
    return list;
}

std::string WebArchive::Encoding() const
{
    const TNameEncodingInfo* info = FindNameEncoding(FDat->Encoding());
    return info != nullptr ? info->Key : "";
}

// Success answers undefined. An unknown key throws inside the guarded call and reaches the page as
// an object with an error, the encoding unchanged.
emscripten::val WebArchive::SetEncoding(const std::string& key)
{
    return AnswerOrError([&] {
        const TNameEncodingInfo* info = FindNameEncoding(key);
        if (info == nullptr)
            throw std::invalid_argument("unknown encoding " + key);
        FDat->SetEncoding(GetNameEncoding(info->Id));
        return emscripten::val::undefined();
    });
}

std::string WebArchive::Name(int32_t index) const
{
    return Valid(index) ? VisibleName(FDat->NameView(index)) : "";
}

// The name itself in UTF-8, without the symbols that Name puts in for control characters. An index
// out of range gives an empty string.
std::string WebArchive::FileName(int32_t index) const
{
    return Valid(index) ? ToUtf8(FDat->NameView(index)) : "";
}

namespace {

std::string KindName(TMemberKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled here.
    switch (kind) {
    case TMemberKind::Sprite:
        return "sprite";
    case TMemberKind::PortalTable:
        return "portals";
    case TMemberKind::Other:
        break;
    }
    return "other";
}

} // namespace

std::string WebArchive::Kind(int32_t index) const
{
    return Valid(index) ? KindName(MemberKind(FDat->NameView(index))) : "other";
}

// Applies the same rule to a file's name as to a member's. It needs no archive, and the name is
// widened because MemberKind is given UTF-16.
std::string WebArchive::FileKind(const std::string& name)
{
    std::u16string wide;
    AppendUtf16FromUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size(), wide);
    return KindName(MemberKind(wide));
}

EMSCRIPTEN_BINDINGS(kelvandor)
{
    // The strings are the names JavaScript calls, so changing one breaks the page's calls. An
    // Archive made there lives in the module's memory until its delete() is called.
    emscripten::class_<WebArchive>("Archive")
        .constructor<>()
        .function("beginOpen", &WebArchive::BeginOpen)
        .function("indexRoom", &WebArchive::IndexRoom)
        .function("takeIndex", &WebArchive::TakeIndex)
        .function("readFailed", &WebArchive::ReadFailed)
        .function("endOpen", &WebArchive::EndOpen)
        .function("abandonOpen", &WebArchive::AbandonOpen)
        .function("firstRows", &WebArchive::FirstRows)
        .function("count", &WebArchive::Count)
        .function("name", &WebArchive::Name)
        .function("fileName", &WebArchive::FileName)
        .function("kind", &WebArchive::Kind)
        .function("setFilter", &WebArchive::SetFilter)
        .function("clickHeader", &WebArchive::ClickHeader)
        .function("shownCount", &WebArchive::ShownCount)
        .function("shownRows", &WebArchive::ShownRows)
        .function("memberAt", &WebArchive::MemberAt)
        .function("membersOfRows", &WebArchive::MembersOfRows)
        .function("rowOf", &WebArchive::RowOf)
        .function("status", &WebArchive::Status)
        .function("nameTip", &WebArchive::NameTip)
        .function("encoding", &WebArchive::Encoding)
        .function("setEncoding", &WebArchive::SetEncoding)
        .class_function("encodings", &WebArchive::Encodings)
        .class_function("fileKind", &WebArchive::FileKind)
        .class_function("versionText", &VersionText);
}

} // namespace kelvandor::web
