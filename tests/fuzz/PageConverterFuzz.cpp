// The page converter against the row-by-row way (ConvertRowByRow) and against the rules done
// literally: the same bytes, the same counts (of replacements, and of those that cut a two-byte
// character), the same error, whether the page is held whole or
// read in pieces, whatever the rows (walkable or not, meeting on some lines or not).
//
// Input: a byte for the alphabet of the rows (a few bytes that pages hold, so that rows meet
// each other and the page; or bytes as they come) and how often the page repeats, a byte for the
// lead bytes and the room above the page, a byte for the number of rows and a byte for the size
// of the pieces; per row a length byte for the search text and one for the replacement, then
// their bytes; the rest, as it comes, is the page, once or repeated. A number of rows from 128
// on asks for many rows (9 to 1025, more than the walk tells apart by their bytes): the first
// five are read as above, and each further one is one of those with its own number, written in
// the alphabet, put between the first and the last byte of both its texts, so that the rows stay
// related to each other and to the page.

#include "FuzzCheck.h"
#include "conversion/PageConverter.h"
#include "conversion/PageSource.h"
#include "conversion/RowByRow.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "support/Reference.h"
#include "support/RowTexts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The output, or nullopt for the capacity's error, each row's count, and of those the matches
// that cut a two-byte character.
struct TOutcome {
    std::optional<AnsiString> Output;
    std::vector<std::size_t> Counts;
    std::vector<std::size_t> Cuts;
};

void Report(const AnsiString& page, std::size_t capacity, const std::vector<TRowText>& rows,
            const TOutcome& expected, const TOutcome& actual, const char* way)
{
    std::fprintf(stderr, "page '%s' capacity %zu, %s\n", Hex(page).c_str(), capacity, way);
    for (const TRowText& row : rows)
        std::fprintf(stderr, "row '%s' -> '%s'\n", Hex(row.search).c_str(),
                     Hex(row.replacement).c_str());
    std::fprintf(stderr, "expected '%s'\nactual   '%s'\n",
                 expected.Output ? Hex(*expected.Output).c_str() : "(memo limit)",
                 actual.Output ? Hex(*actual.Output).c_str() : "(memo limit)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::string_literals;
    static const std::string alphabets[] = {"ab", "abc\x82", "a\0\r"s, "<p>\n", ""};
    static const TLeadByteSet cp932 = TCodePage::FromCodeset("SHIFT_JIS").LeadByteSet();
    static const TLeadByteSet none{};

    std::size_t at = 0;
    auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto text = [&](std::size_t count, const std::string& alphabet) {
        AnsiString out;
        while (out.size() < count && at < size) {
            const std::uint8_t b = data[at++];
            out += alphabet.empty() ? static_cast<char>(b) : alphabet[b % alphabet.size()];
        }
        return out;
    };

    const std::uint8_t first = byte();
    const std::string& alphabet = alphabets[first % 5];
    // The walk looks at 256 bytes a step, so short inputs are repeated to make longer pages.
    const std::size_t copies = std::size_t{1} << (first / 5 % 4);
    const std::uint8_t setting = byte();
    const TLeadByteSet& leads = setting & 1 ? cp932 : none;
    const std::uint8_t rowByte = byte();
    const bool many = rowByte >= 128;
    std::vector<TRowText> rows(many ? 5 : rowByte % 6);
    const std::uint8_t cut = byte();
    for (TRowText& row : rows) {
        const std::size_t searchSize = 1 + byte() % 4;
        const std::size_t replacementSize = 1 + byte() % 5;
        row.search = text(searchSize, alphabet);
        row.replacement = text(replacementSize, alphabet);
        if (row.search.empty() || row.replacement.empty())
            return 0;
    }
    if (many) {
        const std::size_t read = rows.size();
        const std::size_t count = 9 + std::size_t{rowByte - 128u} * 8;
        for (std::size_t k = read; k < count; ++k) {
            // Bytes as they come are numbered in decimal, as links are.
            std::string number = std::to_string(k);
            if (!alphabet.empty()) {
                number.clear();
                for (std::size_t n = k; n > 0; n /= alphabet.size())
                    number += alphabet[n % alphabet.size()];
            }
            const TRowText& like = rows[k % read];
            auto numbered = [&](const AnsiString& text) {
                return text.front() + number +
                       (text.size() > 1 ? text.substr(text.size() - 1) : "");
            };
            rows.push_back({numbered(like.search), numbered(like.replacement)});
        }
    }
    const std::vector<TReplacePair> pairs = PairsOf(rows);
    // The page stands in storage of its exact size, so a read past its end meets the sanitizer.
    const std::string_view rest(reinterpret_cast<const char*>(data) + at, size - at);
    const std::size_t pageSize = rest.size() * copies;
    const std::unique_ptr<char[]> storage(new char[pageSize]);
    for (std::size_t i = 0; i < copies; ++i)
        std::memcpy(storage.get() + i * rest.size(), rest.data(), rest.size());
    const std::string_view page(storage.get(), pageSize);
    const AnsiString pageText(page);
    const std::size_t normalised = ReferenceLineBreaks(pageText, leads).size();
    const std::size_t room = setting >> 1;
    const std::size_t capacity = room == 127 ? normalised / 2 : normalised + room;

    const std::vector<std::size_t> zeros(rows.size(), 0);
    TOutcome expected{std::nullopt, zeros, zeros};
    try {
        expected.Output = ConvertRowByRow(pageText, pairs, leads, capacity, expected.Counts.data(),
                                          expected.Cuts.data());
    } catch (const EInvalidOperation& error) {
        FuzzCheck(error.Message() == Messages::MemoTooLarge, "the rows' one error is the limit");
    }

    // A run the step cap ends says nothing about the rows.
    // The rules done literally are held against the rows where the rows are few; with many, the
    // row-by-row way alone is the definition.
    const TReferencePage literal =
        many ? TReferencePage{} : ReferenceConvert(pageText, rows, leads, capacity);
    if (!many && literal.Outcome != TReferenceOutcome::StepCap) {
        FuzzCheck(expected.Output.has_value() == (literal.Outcome == TReferenceOutcome::Text) &&
                      (!expected.Output || *expected.Output == literal.Output),
                  "the row-by-row way is the rules'");
        if (expected.Output) {
            FuzzCheck(expected.Counts == literal.Counts, "the row-by-row way counts as the rules");
            FuzzCheck(expected.Cuts == literal.Cuts, "the row-by-row way sees the rules' cuts");
        }
    }

    // Held whole, and in pieces cut behind an LF at most `cut` bytes apart.
    const std::size_t cutAt = cut;
    const TPageConverter::TLimits pieces[] = {{}, {cutAt % 64, 1 + cutAt / 64 * 8, cutAt % 32}};
    // A sink that keeps what a page read in pieces puts into it.
    struct TKept final : TOutputSink {
        void Put(std::string_view bytes) override { Text.append(bytes); }
        AnsiString Text;
    };
    for (int streamed = 0; streamed < 3; ++streamed) {
        // Held whole; in pieces; in pieces, the output going to a sink as it is made.
        const TPageConverter::TLimits& way = pieces[streamed == 0 ? 0 : 1];
        const char* name = streamed == 0 ? "whole" : streamed == 1 ? "in pieces" : "streamed";
        const TPageConverter converter(pairs, leads, capacity, way);
        TOutcome actual{std::nullopt, zeros, zeros};
        TPageStorage storage{"the page before", ""};
        TTextSource source(page);
        TKept sink;
        try {
            TConvertedPage converted =
                converter.Convert(source, storage, true, streamed == 2 ? &sink : nullptr);
            FuzzCheck(converted.Route == converter.RouteOf(page.size()), "the route is reported");
            if (converted.Streamed != 0) {
                FuzzCheck(converted.Text.empty() && converted.Streamed == sink.Text.size(),
                          "a streamed output is all in the sink");
                converted.Text = std::move(sink.Text);
            }
            actual.Output = std::move(converted.Text);
            actual.Counts = converted.Counts;
            actual.Cuts = converted.Cuts;
        } catch (const EInvalidOperation& error) {
            FuzzCheck(error.Message() == Messages::MemoTooLarge, "the converter's one error");
            FuzzCheck(actual.Counts == zeros && actual.Cuts == zeros, "a failure counts nothing");
        }
        if (actual.Output != expected.Output)
            Report(pageText, capacity, rows, expected, actual, name);
        FuzzCheck(actual.Output == expected.Output, "the converter's output is the rows'");
        if (expected.Output) {
            FuzzCheck(actual.Counts == expected.Counts, "the converter counts what the rows do");
            FuzzCheck(actual.Cuts == expected.Cuts, "the converter sees the rows' cuts");
        }
    }
    return 0;
}
