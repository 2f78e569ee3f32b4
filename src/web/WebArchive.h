#pragma once
// The archive open in the page's worker. The member list's calls are its
// own (WebArchive.cpp); the other views' bindings, in Web*.cpp files of
// their own, reach the members through Dat().

#include "archive/MemberList.h"
#include "archive/asdat.h"

#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace kelvandor::web {

// One archive open in the worker. Nothing thrown by the core crosses into
// JavaScript: a call that fails answers { error } (AnswerOrError.h).
class WebArchive {
public:
    WebArchive();

    // Opening the file the worker registered under name (see
    // src/platform/WebFiles.cpp), size bytes long: the worker hands its
    // bytes over from the first on, in pieces, as the browser reads them (see
    // index-feed.js), and the index is read as they come, its names in the
    // encoding chosen last. BeginOpen and TakeIndex return how many more
    // bytes the index needs (0 once it has them all, or cannot be read);
    // IndexRoom is where the next count of them goes, valid until the
    // next call. ReadFailed says the browser could not read the file on
    // (timedOut: it did not answer in time). EndOpen answers { count, shown }
    // once the archive loaded, else { error }. The index is read beside the
    // archive open, which a failed or abandoned open leaves as it was, its
    // list, filter and sort with it; one that loads takes its place, and
    // the list's filter and sort stay.
    double BeginOpen(const std::string& name, double size);
    emscripten::val IndexRoom(int32_t count);
    double TakeIndex(int32_t count);
    void ReadFailed(bool timedOut);
    emscripten::val EndOpen();
    // Drops an open under way (a newer one was chosen).
    void AbandonOpen();
    // While an open is under way and the list shows every member in
    // archive order: its first count rows once their entries are in, as
    // ShownRows will give them, with the count of rows and the status line
    // the list will have ({ rows, shown, status }); null before then, and
    // when the list is filtered or sorted (its first rows need every name).
    emscripten::val FirstRows(int32_t count);

    [[nodiscard]] int32_t Count() const { return FDat ? FDat->Count() : 0; }

    // A member's name as a window shows it (VisibleName), "" for no such
    // member.
    [[nodiscard]] std::string Name(int32_t index) const;
    // A member's name as it is, controls and all: what "ファイル名をコピー"
    // puts on the clipboard, as the desktop does.
    [[nodiscard]] std::string FileName(int32_t index) const;

    // What a member is, by its name, as the desktop's preview decides:
    // "sprite", "portals" or "other" ("other" too for no such member).
    [[nodiscard]] std::string Kind(int32_t index) const;
    // The same of a file chosen or dropped on the page, by its name (UTF-8):
    // "sprite" and "portals" open in their views, as on the desktop.
    [[nodiscard]] static std::string FileKind(const std::string& name);

    // The archive open: no members before the first open.
    [[nodiscard]] const TAsDat& Dat() const { return *FDat; }
    [[nodiscard]] bool Valid(int32_t index) const { return index >= 0 && index < FDat->Count(); }

    // The list as shown: the filter (UTF-16 units, as the page's text box
    // holds them; wildcards as MemberList.h has them), which returns the
    // count of rows shown, and the sort, which a click on a column's header
    // changes: ClickHeader returns the next sort, as { column, ascending }.
    int32_t SetFilter(const emscripten::val& units);
    emscripten::val ClickHeader(int32_t column);
    [[nodiscard]] int32_t ShownCount() const { return FList.ShownCount(); }
    // The list as shown, whose filter a comparison's list starts from.
    [[nodiscard]] const TMemberList& List() const { return FList; }
    // Shown rows first to first+count-1, one a line: the member's index,
    // 1 when its name decoded cleanly (0 when not), then the member's line
    // as `list` writes it (AppendMemberLine), tab-separated.
    [[nodiscard]] std::string ShownRows(int32_t first, int32_t count) const;
    [[nodiscard]] int32_t MemberAt(int32_t row) const { return FList.MemberAt(row); }
    // The members of the shown rows in [first, end) pairs (flat, clipped),
    // in order, as an Int32Array: what a save of the selection writes.
    [[nodiscard]] emscripten::val MembersOfRows(const emscripten::val& rowRanges) const;
    [[nodiscard]] int32_t RowOf(int32_t member) const { return FList.RowOf(member); }
    // The status line for the rows selected, given as [first, end) pairs of
    // shown rows, flat: [first0, end0, first1, end1, ...].
    [[nodiscard]] std::string Status(const emscripten::val& rowRanges) const;

    // The stored bytes of a name that did not decode cleanly, as the
    // desktop's tip shows them; empty for a clean one; { error } when the
    // file cannot be read.
    [[nodiscard]] emscripten::val NameTip(int32_t member) const;

    // The code pages names may be read in, as the desktop's menu and
    // --encoding offer them: [{ key, caption }] in the
    // menu's order.
    [[nodiscard]] static emscripten::val Encodings();
    [[nodiscard]] std::string Encoding() const;
    // The code page key names (an --encoding key) for names from the next
    // open on; the worker opens the archive again to read them in it.
    // Answers { error } for a key there is no such code page for.
    emscripten::val SetEncoding(const std::string& key);

private:
    // A shown row's line: the member's index and whether its name decoded
    // cleanly, then its name as a window shows it, its offset and its size,
    // tab-separated.
    static void AppendShownLine(const TAsDat& dat, int32_t member, std::string& out);

    std::unique_ptr<TAsDat> FDat;
    TMemberList FList;
    // While an open is under way: the archive it fills, its index so far,
    // the next piece, and what made it fail.
    std::unique_ptr<TAsDat> FLoading;
    std::unique_ptr<TAsDatIndexFeed> FFeed;
    std::vector<uint8_t> FPiece;
    std::exception_ptr FOpenFailure;
};

} // namespace kelvandor::web
