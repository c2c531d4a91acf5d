// The one-walk conversion of a page against the row-by-row way (the load's line breaks, each
// pair's Apply from the last row to the first, the added CR LF) and against the rules done
// literally, wherever TSweep::For offers a sweep: the same bytes, the same counts, the same
// error.
//
// Input: a byte for the alphabet of the rows (a few bytes that pages hold, so that rows meet
// each other and the page; or bytes as they come) and how often the page repeats, a byte for the
// lead bytes and the room above the page, a byte for the number of rows; per row a length byte for
// the search text and one for the replacement, then their bytes; the rest, as it comes, is the
// page, once or repeated.

#include "CodePage.h"
#include "Exceptions.h"
#include "FuzzCheck.h"
#include "LineBreaks.h"
#include "Reference.h"
#include "ReplaceEngine.h"
#include "Sweep.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TRow {
    AnsiString Search;
    AnsiString Replacement;
};

void Report(const AnsiString& page, std::size_t capacity, const std::vector<TRow>& rows,
            const std::optional<AnsiString>& expected, const std::optional<AnsiString>& actual)
{
    std::fprintf(stderr, "page '%s' capacity %zu\n", Hex(page).c_str(), capacity);
    for (const TRow& row : rows)
        std::fprintf(stderr, "row '%s' -> '%s'\n", Hex(row.Search).c_str(),
                     Hex(row.Replacement).c_str());
    std::fprintf(stderr, "expected '%s'\nactual   '%s'\n",
                 expected ? Hex(*expected).c_str() : "(memo limit)",
                 actual ? Hex(*actual).c_str() : "(memo limit)");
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
    std::vector<TRow> rows(byte() % 6);
    std::vector<TReplacePair> pairs;
    for (TRow& row : rows) {
        const std::size_t searchSize = 1 + byte() % 4;
        const std::size_t replacementSize = 1 + byte() % 5;
        row.Search = text(searchSize, alphabet);
        row.Replacement = text(replacementSize, alphabet);
        if (row.Search.empty() || row.Replacement.empty())
            return 0;
        pairs.emplace_back(row.Search, row.Replacement);
    }
    const auto sweep = TSweep::For(pairs, leads);
    if (!sweep)
        return 0;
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

    std::vector<std::size_t> counts(rows.size(), 0);
    std::optional<AnsiString> expected;
    try {
        AnsiString work = NormaliseLineBreaks(pageText, leads);
        if (work.size() > capacity)
            throw EInvalidOperation(Messages::MemoTooLarge);
        for (std::size_t j = rows.size(); j-- > 0;)
            work = pairs[j].Apply(std::move(work), capacity, counts[j]);
        expected = work + "\r\n";
    } catch (const EInvalidOperation& error) {
        FuzzCheck(error.Message() == Messages::MemoTooLarge, "the rows' one error is the limit");
    }

    AnsiString literal = ReferenceLineBreaks(pageText, leads);
    TReferenceOutcome outcome =
        literal.size() > capacity ? TReferenceOutcome::TooLarge : TReferenceOutcome::Text;
    std::vector<std::size_t> literalCounts(rows.size(), 0);
    for (std::size_t j = rows.size(); j-- > 0 && outcome == TReferenceOutcome::Text;)
        outcome = ReferenceReplace(literal, rows[j].Search, rows[j].Replacement, capacity,
                                   literalCounts[j]);
    FuzzCheck(outcome != TReferenceOutcome::StepCap, "rows fit for a sweep end by themselves");
    FuzzCheck(expected.has_value() == (outcome == TReferenceOutcome::Text) &&
                  (!expected || *expected == literal + "\r\n"),
              "the row-by-row way is the rules'");
    if (expected)
        FuzzCheck(counts == literalCounts, "the row-by-row way counts as the rules do");

    std::vector<std::size_t> swept(rows.size(), 0);
    std::optional<AnsiString> actual;
    AnsiString out = "the page before";
    try {
        sweep->Convert(page, out, capacity, swept.data());
        actual = out;
    } catch (const EInvalidOperation& error) {
        FuzzCheck(error.Message() == Messages::MemoTooLarge, "the sweep's one error is the limit");
        FuzzCheck(swept == std::vector<std::size_t>(rows.size(), 0), "a failure counts nothing");
    }
    if (actual != expected)
        Report(pageText, capacity, rows, expected, actual);
    FuzzCheck(actual == expected, "the sweep's output is the rows'");
    if (expected)
        FuzzCheck(swept == counts, "the sweep counts what the rows count");

    // The same page in pieces, as a large page is converted: each piece cut behind an LF within
    // a window of the chunk's size, and standing in storage of its own exact size.
    const std::size_t chunk = 4 + first % 61;
    std::vector<std::size_t> piecedCounts(rows.size(), 0);
    std::optional<AnsiString> pieced;
    bool gaveWay = false;
    out = "the page before";
    try {
        TSweep::TPieces pieces(*sweep, out, page.size(), capacity);
        for (std::size_t start = 0; start < page.size() && !gaveWay;) {
            const std::size_t window = std::min(chunk, page.size() - start);
            std::size_t end = page.size();
            if (start + window < page.size())
                end = start + sweep->PieceEnd(page.substr(start, window));
            if (end == start) {
                gaveWay = true;
                break;
            }
            const std::unique_ptr<char[]> piece(new char[end - start]);
            std::memcpy(piece.get(), page.data() + start, end - start);
            gaveWay = !pieces.Add(std::string_view(piece.get(), end - start));
            start = end;
        }
        if (!gaveWay) {
            pieces.End(piecedCounts.data());
            pieced = out;
        }
    } catch (const EInvalidOperation& error) {
        FuzzCheck(error.Message() == Messages::MemoTooLarge, "the pieces' one error is the limit");
    }
    if (!gaveWay) {
        FuzzCheck(pieced == expected, "the pieces' output is the rows'");
        if (expected)
            FuzzCheck(piecedCounts == counts, "the pieces count what the rows count");
    }
    return 0;
}
