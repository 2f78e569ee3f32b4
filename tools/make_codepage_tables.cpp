// Writes the lookup tables that decode member names without ICU (see
// src/archive/CodePageTable.h) for every code page --encoding offers, each
// converter opened as the desktop core opens it; and, asked for it, ICU's
// simple case folding as the member list's filter folds names
// (src/archive/CaseFolding.h). Usage:
//   make_codepage_tables OUTPUT.cpp
//   make_codepage_tables --case-folding OUTPUT.cpp

#include "archive/Encodings.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace kelvandor;

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::cerr << "make_codepage_tables: " << what << '\n';
    std::exit(1);
}

struct Decoded {
    std::vector<UChar> Units;
    std::vector<int32_t> From; // the input byte each unit came from
};

Decoded Decode(UConverter* converter, const std::vector<uint8_t>& bytes)
{
    ucnv_resetToUnicode(converter);
    std::array<UChar, 16> units{};
    std::array<int32_t, 16> offsets{};
    UChar* target = units.data();
    int32_t* offset = offsets.data();
    const char* source = reinterpret_cast<const char*>(bytes.data());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, source + bytes.size(), offset, true,
                   &err);
    if (U_FAILURE(err))
        Fail(std::string("decoding failed: ") + u_errorName(err));
    Decoded d;
    d.Units.assign(units.data(), target);
    d.From.assign(offsets.data(), offsets.data() + d.Units.size());
    return d;
}

struct Table {
    std::array<char16_t, 256> Single{};
    std::array<uint8_t, 256> LeadRow{};
    std::vector<char16_t> Pairs;
    std::vector<uint8_t> Joined;
    std::vector<uint32_t> Encoded;
};

Table Build(const TNameEncodingInfo& info)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(info.IcuName, &err);
    if (U_FAILURE(err))
        Fail(std::string("no converter ") + info.IcuName);
    Table t;
    for (int a = 0; a < 256; ++a) {
        const Decoded alone = Decode(converter, {static_cast<uint8_t>(a)});
        if (alone.Units.size() != 1)
            Fail("a single byte that is not one unit");
        t.Single[a] = alone.Units[0];
    }
    for (int a = 0; a < 256; ++a) {
        std::array<char16_t, 256> row{};
        std::array<uint8_t, 32> joined{};
        bool needed = false;
        for (int b = 0; b < 256; ++b) {
            const Decoded pair = Decode(converter, {static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
            // Units from the first byte, then (when the pair splits) the
            // second byte's, which decodes as it does alone.
            size_t head = 0;
            while (head < pair.Units.size() && pair.From[head] == 0)
                ++head;
            if (head != 1)
                Fail("a lead byte that is not one unit");
            row[b] = pair.Units[0];
            if (head == pair.Units.size()) {
                joined[b / 8] |= static_cast<uint8_t>(1 << (b % 8));
                needed = true;
            } else {
                if (pair.Units.size() != 2 || pair.Units[1] != t.Single[b])
                    Fail("a trail byte that decodes differently after a lead byte");
                needed |= row[b] != t.Single[a];
            }
        }
        if (!needed)
            continue;
        if (t.Pairs.size() / 256 >= 255)
            Fail("too many lead bytes");
        t.LeadRow[a] = static_cast<uint8_t>(t.Pairs.size() / 256 + 1);
        t.Pairs.insert(t.Pairs.end(), row.begin(), row.end());
        t.Joined.insert(t.Joined.end(), joined.begin(), joined.end());
    }
    // Encoding, unit by unit: a character the code page lacks stops the
    // conversion, as the desktop's Encode asks.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const UChar unit = static_cast<UChar>(u);
        char bytes[8];
        err = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter);
        const int32_t n = ucnv_fromUChars(converter, bytes, sizeof bytes, &unit, 1, &err);
        // Some unassigned units come back as no bytes at all, without an
        // error: the round trip the core asks for refuses those too.
        if (U_FAILURE(err) || n == 0)
            continue;
        uint32_t value = 0;
        if (n == 1)
            value = static_cast<uint8_t>(bytes[0]);
        else if (n == 2 && static_cast<uint8_t>(bytes[0]) >= 0x80)
            value = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 8 | static_cast<uint8_t>(bytes[1]);
        else
            Fail(std::string(info.IcuName) + ": U+" + std::to_string(u) + " encoded as " + std::to_string(n) +
                 " bytes, neither one byte nor a lead and a trail byte");
        t.Encoded.push_back(u << 16 | value);
    }
    ucnv_close(converter);
    return t;
}

template <class Values>
void WriteArray(std::ostream& out, const char* type, const std::string& name, const Values& values)
{
    out << "const " << type << ' ' << name << "[] = {";
    size_t i = 0;
    for (const auto v : values) {
        out << (i % 16 == 0 ? "\n    " : " ") << "0x" << std::hex << static_cast<uint32_t>(v) << std::dec << ',';
        ++i;
    }
    if (i == 0)
        out << "0";
    out << "\n};\n";
}

// Every code point's simple case folding (u_foldCase with the default
// options, no Turkic mapping), as a difference from the code point, in
// blocks of 256: the blocks that hold none share the first.
void WriteCaseFolding(const char* path)
{
    constexpr uint32_t BlockSize = 256;
    constexpr uint32_t Blocks = 0x110000 / BlockSize;
    std::vector<int32_t> deltas(BlockSize, 0);
    std::vector<uint8_t> blockOf(Blocks, 0);
    for (uint32_t block = 0; block < Blocks; ++block) {
        std::vector<int32_t> own(BlockSize);
        for (uint32_t i = 0; i < BlockSize; ++i) {
            const UChar32 c = static_cast<UChar32>(block * BlockSize + i);
            own[i] = u_foldCase(c, U_FOLD_CASE_DEFAULT) - c;
        }
        size_t found = deltas.size() / BlockSize;
        for (size_t k = 0; k < deltas.size() / BlockSize; ++k)
            if (std::equal(own.begin(), own.end(), deltas.begin() + static_cast<ptrdiff_t>(k * BlockSize))) {
                found = k;
                break;
            }
        if (found == deltas.size() / BlockSize) {
            if (found > 255)
                Fail("too many blocks of case folding");
            deltas.insert(deltas.end(), own.begin(), own.end());
        }
        blockOf[block] = static_cast<uint8_t>(found);
    }
    std::ofstream out(path, std::ios::binary);
    out << "// Written by tools/make_codepage_tables from ICU " << U_ICU_VERSION
        << "'s case folding (Unicode " << U_UNICODE_VERSION << "); do not edit.\n\n"
        << "#include \"archive/CaseFolding.h\"\n\nnamespace kelvandor::casefolding {\n\n";
    WriteArray(out, "uint8_t", "BlockOf", blockOf);
    out << "const int32_t Deltas[] = {";
    for (size_t i = 0; i < deltas.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << deltas[i] << ',';
    out << "\n};\n\n} // namespace kelvandor::casefolding\n";
    if (!out)
        Fail(std::string("cannot write ") + path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--case-folding") {
        WriteCaseFolding(argv[2]);
        return 0;
    }
    if (argc != 2)
        Fail("usage: make_codepage_tables [--case-folding] OUTPUT.cpp");
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by tools/make_codepage_tables from ICU " << U_ICU_VERSION << "'s converters; do not edit.\n\n"
        << "#include \"archive/CodePageTable.h\"\n\nnamespace kelvandor {\n\nnamespace {\n\n";
    std::vector<std::string> entries;
    int n = 0;
    for (const TNameEncodingInfo& info : NameEncodings()) {
        if (info.Id == TNameEncoding::Utf8)
            continue;
        const Table t = Build(info);
        const std::string p = "Page" + std::to_string(n++);
        WriteArray(out, "char16_t", p + "Single", t.Single);
        WriteArray(out, "uint8_t", p + "LeadRow", t.LeadRow);
        WriteArray(out, "char16_t", p + "Pairs", t.Pairs);
        WriteArray(out, "uint8_t", p + "Joined", t.Joined);
        WriteArray(out, "uint32_t", p + "Encoded", t.Encoded);
        entries.push_back("{\"" + std::string(info.IcuName) + "\", " + p + "Single, " + p + "LeadRow, " + p +
                          "Pairs, " + p + "Joined, " + p + "Encoded, " + std::to_string(t.Encoded.size()) + "}");
    }
    out << "\nconst CodePageTable Tables[] = {\n";
    for (const std::string& e : entries)
        out << "    " << e << ",\n";
    out << "};\n\n} // namespace\n\n"
        << "const CodePageTable* FindCodePageTable(std::string_view icuName)\n{\n"
        << "    for (const CodePageTable& table : Tables)\n"
        << "        if (icuName == table.IcuName)\n"
        << "            return &table;\n"
        << "    return nullptr;\n}\n\n} // namespace kelvandor\n";
    if (!out)
        Fail(std::string("cannot write ") + argv[1]);
    return 0;
}
