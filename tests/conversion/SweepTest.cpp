/*
 * Checks that a TSweep, which converts a page's line breaks and applies every replace row in one
 * pass where it can, gives the same bytes, per-row counts and errors as applying each TReplacePair
 * in turn. RowByRow, Literal, Swept and Pieced each turn one way of converting into a TOutcome, so
 * the tests compare outcomes field by field. Literal runs the rules from Reference.h, and Pieced
 * feeds the page through TSweep::TPieces in cut pieces. Fixed tables cover which row sets
 * TSweep::For accepts, line-break handling and capacity errors, and a seeded random test drives
 * all four ways over thousands of pages.
 */
#include "Sweep.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "Hex.h"
#include "LineBreaks.h"
#include "Reference.h"
#include "ReplaceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// 1 << 20 is 1048576 bytes, far above any page here, so only cases that pass their own capacity
// can run out of room.
constexpr std::size_t Roomy = 1 << 20;

// A row as plain text: PairsOf turns it into a TReplacePair, while Literal hands the two texts
// straight to ReferenceReplace.
struct TRowText {
    AnsiString search;
    AnsiString replacement;
};

// Keeps the rows' order, so pair j, row j and counts[j] always refer to the same row.
std::vector<TReplacePair> PairsOf(const std::vector<TRowText>& rows)
{
    std::vector<TReplacePair> pairs;
    for (const TRowText& row : rows)
        pairs.emplace_back(row.search, row.replacement);
    return pairs;
}

const TLeadByteSet& NoLeads()
{
    // A function-local static, built once, so every caller shares one empty set; with it no byte
    // is a lead byte and each byte stands alone.
    static const TLeadByteSet leads{};
    return leads;
}

const TLeadByteSet& Cp932Leads()
{
    // Built from the SHIFT_JIS code page on first use and then shared by every test that asks for
    // it.
    static const TLeadByteSet leads = TCodePage::FromCodeset("SHIFT_JIS").LeadByteSet();
    return leads;
}

// What a conversion ends with: the output bytes and each row's count, or the error's message.
struct TOutcome {
    // Set only when the conversion succeeds; counts hold one entry per row, and error stays empty
    // on success.
    std::optional<AnsiString> output;
    std::vector<std::size_t> counts;
    std::string error;
};

// The row-by-row way the sweep must equal: the load's normalisation and capacity check, each
// pair's Apply from the last row to the first, and the line the buffer adds.
TOutcome RowByRow(const AnsiString& raw, const std::vector<TReplacePair>& pairs,
                  const TLeadByteSet& leads, std::size_t capacity)
{
    TOutcome outcome;
    // Zeroed first, because Apply adds each row's replacements to the count it is given.
    outcome.counts.assign(pairs.size(), 0);
    try {
        // The capacity check comes after normalisation, so added CRs count: "ab\nc" is 4 bytes raw
        // but 5 as "ab\r\nc", which is past a capacity of 4.
        AnsiString text = NormaliseLineBreaks(raw, leads);
        if (text.size() > capacity)
            throw EInvalidOperation(Messages::MemoTooLarge);
        // The loop runs j from size-1 down to 0 and never runs with no rows. With rows
        // {x->y},{y->z} on "xy", y->z gives "xz" first, then x->y gives "yz".
        for (std::size_t j = pairs.size(); j-- > 0;)
            text = pairs[j].Apply(std::move(text), capacity, outcome.counts[j]);
        // The closing CRLF is added after the capacity checks, so "abcd" with capacity 4 passes
        // and yields 6 bytes.
        outcome.output = text + "\r\n";
    } catch (const EInvalidOperation& e) {
        // On failure output stays empty, while counts keep what the rows applied before the
        // failing one added.
        outcome.error = e.Message();
    }
    return outcome;
}

// The same rules done literally (Reference.h), with each row's count of replacements.
TOutcome Literal(const AnsiString& raw, const std::vector<TRowText>& rows,
                 const TLeadByteSet& leads, std::size_t capacity)
{
    TOutcome outcome;
    outcome.counts.assign(rows.size(), 0);
    AnsiString text = ReferenceLineBreaks(raw, leads);
    TReferenceOutcome step =
        text.size() > capacity ? TReferenceOutcome::TooLarge : TReferenceOutcome::Text;
    // Stops at the first step that is not Text, so rows after it in the order keep a count of 0.
    for (std::size_t j = rows.size(); j-- > 0 && step == TReferenceOutcome::Text;)
        step = ReferenceReplace(text, rows[j].search, rows[j].replacement, capacity,
                                outcome.counts[j]);
    // A StepCap outcome is reported here as a test failure, and then still falls to the error
    // branch below.
    EXPECT_NE(step, TReferenceOutcome::StepCap);
    if (step == TReferenceOutcome::Text)
        outcome.output = text + "\r\n";
    else
        outcome.error = Messages::MemoTooLarge;
    return outcome;
}

// The sweep's outcome; the counts start from 1 so that adding to them shows.
TOutcome Swept(const TSweep& sweep, const AnsiString& raw, std::size_t rowCount,
               std::size_t capacity, bool* walked = nullptr)
{
    TOutcome outcome;
    // Starting at 1, a Convert that adds one replacement leaves 2, which the decrement below turns
    // back into 1; a Convert that overwrote the counts would show up as a wrong count instead.
    std::vector<std::size_t> counts(rowCount, 1);
    // Pre-filled so that any of these bytes kept in the output makes the comparison fail.
    AnsiString out = "left over from the page before";
    try {
        // Convert returns true when it went in one walk and false when it went row by row.
        const bool inOneWalk = sweep.Convert(raw, out, capacity, counts.data());
        if (walked)
            *walked = inOneWalk;
        outcome.output = out;
        for (std::size_t& count : counts)
            --count;
    } catch (const EInvalidOperation& e) {
        outcome.error = e.Message();
        // A failed Convert must leave every count at its starting 1; the counts are then zeroed,
        // since counts of failed cases are not compared.
        EXPECT_EQ(counts, std::vector<std::size_t>(rowCount, 1)) << "counts changed by a failure";
        counts.assign(rowCount, 0);
    }
    outcome.counts = counts;
    return outcome;
}

// The outcome of the page converted in pieces of at most `chunk` bytes, each cut where
// PieceEnd allows, as a page too large to hold twice is converted; nullopt where the pieces give
// way to the row-by-row way (rows meet on a piece, or no piece end within a chunk).
std::optional<TOutcome> Pieced(const TSweep& sweep, const AnsiString& raw, std::size_t rowCount,
                               std::size_t capacity, std::size_t chunk)
{
    TOutcome outcome;
    // Starts at 0, unlike Swept, since End is given these counts once at the end.
    std::vector<std::size_t> counts(rowCount, 0);
    AnsiString out = "left over from the page before";
    // A view of the page, so each piece is taken by substr without copying bytes.
    const std::string_view page(raw);
    try {
        // The pieces object gets the whole page's size and the capacity before any piece; Add then
        // takes the pieces in page order, and End finishes the output and the counts.
        TSweep::TPieces pieces(sweep, out, raw.size(), capacity);
        for (std::size_t start = 0; start < page.size();) {
            // Usually chunk bytes; shorter only for the page's tail.
            const std::size_t window = std::min(chunk, page.size() - start);
            std::size_t end = page.size();
            // Only a window that stops short of the page end needs a cut. With a 100-byte page,
            // start 70 and chunk 40, the window is 30 bytes, 70 + 30 is not below 100, and the
            // rest goes whole.
            if (start + window < page.size()) {
                const std::size_t cut = sweep.PieceEnd(page.substr(start, window));
                // A cut of 0 means no allowed piece end lies in the window, so this page is not
                // converted in pieces.
                if (cut == 0)
                    return std::nullopt;
                // PieceEnd's result is a length from start, so the next piece begins right after
                // the cut.
                end = start + cut;
            }
            // Add returning false hands the page back to the row-by-row way.
            if (!pieces.Add(page.substr(start, end - start)))
                return std::nullopt;
            start = end;
        }
        pieces.End(counts.data());
        outcome.output = out;
        outcome.counts = counts;
    } catch (const EInvalidOperation& e) {
        outcome.error = e.Message();
    }
    return outcome;
}

TEST(SweepTest, WhichRowsGoInOneWalk)
{
    // Never means For gives no sweep, Always a sweep whose ChecksPages is false, and Looking a
    // sweep that checks each page.
    enum TWay { Never, Always, Looking };
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        TWay way;
    };
    const Case cases[] = {
        {"no rows: the line breaks alone", {}, Always},
        {"rows a user types", {{"Copyright 2003", "Copyright 2026"}, {"<font>", "<span>"}}, Always},
        {"a replacement that makes an earlier row's search text: that row has run already",
         {{"x", "y"}, {"y", "z"}},
         Always},
        {"a replacement that shares bytes with its search text but cannot make it",
         {{"ab", "ac"}},
         Always},
        {"search texts where an end of one begins the other", {{"abc", "x"}, {"cd", "y"}}, Looking},
        {"'ab' and 'ba'", {{"ab", "x"}, {"ba", "y"}}, Looking},
        {"one search text inside another", {{"b", "x"}, {"abc", "y"}}, Looking},
        {"the same search text in two rows", {{"a", "x"}, {"a", "y"}}, Looking},
        {"the second byte of one character and the first of another",
         {{"\x8a\x94", "x"}, {"\x8f\x8a", "y"}},
         Looking},
        {"a replacement that makes a later row's search text", {{"y", "z"}, {"x", "y"}}, Looking},
        {"a replacement that makes a later row's text with the bytes beside it",
         {{"ya", "z"}, {"x", "y"}},
         Looking},
        {"CR in a search text", {{"a\r", "x"}}, Never},
        {"LF in a replacement", {{"a", "x\ny"}}, Never},
        {"a replacement that holds its own search text", {{"a", "bab"}}, Never},
        {"a replacement that makes its own search text with the byte before it",
         {{"ab", "b"}},
         Never},
        {"a replacement that makes its own search text with the byte after it",
         {{"ab", "a"}},
         Never},
        {"a replacement inside its own search text", {{"abc", "b"}}, Never},
        {"equal texts", {{"a", "a"}}, Never},
        {"an empty replacement: the bytes around it may meet", {{"x", "y"}, {"ab", ""}}, Never},
        {"more rows than one walk looks for",
         {{"a", "x"},
          {"b", "x"},
          {"c", "x"},
          {"d", "x"},
          {"e", "x"},
          {"f", "x"},
          {"g", "x"},
          {"h", "x"},
          {"i", "x"}},
         Never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sweep = TSweep::For(PairsOf(c.rows), Cp932Leads());
        EXPECT_EQ(sweep.has_value(), c.way != Never);
        if (sweep) {
            EXPECT_EQ(sweep->ChecksPages(), c.way == Looking);
        }
    }
}

// Where rows that could meet do meet on a page, it goes row by row; elsewhere in one walk.
TEST(SweepTest, GoesRowByRowWhereRowsMeet)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        bool walked;
        std::size_t capacity = Roomy;
    };
    const std::vector<TRowText> overlapping = {{"ab", "x"}, {"bc", "y"}};
    // Rows run last first, so "ab" becomes "yb" under a->y, and then "Q" under yb->Q; one walk
    // over the raw page would not see that "yb".
    const std::vector<TRowText> making = {{"yb", "Q"}, {"a", "y"}};
    const std::vector<TRowText> twoByte = {{"\x8f\x8a", "S"}, {"\x8a\x94\x8e", "K"}};
    const std::vector<TRowText> same = {{"a", "x"}, {"a", "y"}};
    const Case cases[] = {
        {"overlapping search texts that overlap on the page", overlapping, "zabcz", false},
        {"overlapping search texts apart on the page", overlapping, "ab\nbc", true},
        {"a replacement that makes the next row's text with the byte after it", making, "ab",
         false},
        {"a replacement where the byte after it makes nothing", making, "a b", true},
        {"a replacement next to another: not looked at", making, "aa c", false},
        {"texts that meet in a two-byte character", twoByte, "\x8f\x8a\x94\x8e", false},
        {"texts that meet only across a break", twoByte, "\x8f\x8a\n\x94\x8e", true},
        {"the same search text found", same, "bab", false},
        {"the same search text not found", same, "bcb", true},
        {"a walk past the capacity where the rows give a shorter text",
         {{"ab", "xxxxxxxx"}, {"bc", "y"}},
         [] {
             AnsiString page;
             for (int i = 0; i < 40; ++i)
                 page += "abc";
             return page;
         }(),
         false,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pairs = PairsOf(c.rows);
        const auto sweep = TSweep::For(pairs, Cp932Leads());
        ASSERT_TRUE(sweep.has_value());
        // The expected bytes and counts always come from the row-by-row way, whether or not
        // Convert walks.
        const TOutcome expected = RowByRow(c.raw, pairs, Cp932Leads(), c.capacity);
        ASSERT_TRUE(expected.output.has_value());
        AnsiString out;
        // Counts start at 0 here, so they must equal the expected counts directly.
        std::vector<std::size_t> counts(c.rows.size(), 0);
        EXPECT_EQ(sweep->Convert(c.raw, out, c.capacity, counts.data()), c.walked);
        EXPECT_EQ(Hex(out), Hex(*expected.output));
        EXPECT_EQ(counts, expected.counts);
    }
}

TEST(SweepTest, GivesThePagesOutput)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        bool cp932;
        AnsiString raw;
        AnsiString output;
        std::vector<std::size_t> counts;
    };
    // A 100-byte filler that keeps the occurrences far apart from each other and from the breaks.
    const AnsiString longLine(100, 'q');
    // The s suffix keeps the zero bytes inside the strings. The cases with and without lead bytes
    // show that a CR or LF right after a lead byte is the second byte of a character and stays as
    // it is.
    const Case cases[] = {
        {"an empty page", {}, true, "", "\r\n", {}},
        {"no break at the end", {}, true, "abc", "abc\r\n", {}},
        {"a break at the end stays", {}, true, "abc\r\n", "abc\r\n\r\n", {}},
        {"lone CR and lone LF", {}, true, "a\rb\nc", "a\r\nb\r\nc\r\n", {}},
        {"LF CR and CR CR LF", {}, true, "a\n\rb\r\r\nc", "a\r\n\r\nb\r\n\r\nc\r\n", {}},
        {"zero bytes are kept", {{"b", "x"}}, true, "ab\0c\nb"s, "ax\0c\r\nx\r\n"s, {2}},
        {"a CR that ends a character", {}, true, "\x82\r", "\x82\r\r\n", {}},
        {"an LF that ends a character, then a lone one",
         {},
         true,
         "\x82\n\n",
         "\x82\n\r\n\r\n",
         {}},
        {"no lead bytes", {}, false, "\x82\r", "\x82\r\n\r\n", {}},
        {"an even run of lead bytes before a break",
         {},
         true,
         "\x82\x82\n",
         "\x82\x82\r\n\r\n",
         {}},
        {"a lead byte at the very end", {}, true, "ab\x82", "ab\x82\r\n", {}},
        {"rows last first", {{"x", "y"}, {"y", "z"}}, true, "xy", "yz\r\n", {1, 1}},
        {"a search text matches the second byte of a character",
         {{"A", "B"}},
         true,
         "\x83\x41",
         "\x83\x42\r\n",
         {1}},
        {"of overlapping occurrences the leftmost", {{"aba", "x"}}, true, "ababa", "xba\r\n", {1}},
        {"occurrences beside breaks and far apart",
         {{"<p>", "<P>"}, {"end", "END"}},
         true,
         "<p>" + longLine + "end\n" + longLine + "<p>\r" + longLine + "end",
         "<P>" + longLine + "END\r\n" + longLine + "<P>\r\n" + longLine + "END\r\n",
         {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sweep = TSweep::For(PairsOf(c.rows), c.cp932 ? Cp932Leads() : NoLeads());
        ASSERT_TRUE(sweep.has_value());
        const TOutcome outcome = Swept(*sweep, c.raw, c.rows.size(), Roomy);
        ASSERT_TRUE(outcome.output.has_value()) << outcome.error;
        EXPECT_EQ(Hex(*outcome.output), Hex(c.output));
        EXPECT_EQ(outcome.counts, c.counts);
    }
}

// Every length the rows pass through counts, not only the last.
TEST(SweepTest, RaisesWhereTheRowsWould)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        std::size_t capacity;
        bool fails;
    };
    // With rows {bb->q},{a->xyz} on "abb", a->xyz runs first and gives "xyzbb", 5 bytes, past 4,
    // even though bb->q would bring it back to "xyzq". With {b->yy},{aa->x} on "aaab", "xab" and
    // then "xayy" never pass 4.
    const Case cases[] = {
        {"a page longer than the capacity", {}, "abcde", 4, true},
        {"a page at the capacity", {}, "abcd", 4, false},
        {"line breaks that take the page past the capacity", {}, "ab\nc", 4, true},
        {"a row that grows to the capacity", {{"a", "xy"}}, "aa", 4, false},
        {"a row that grows past the capacity", {{"a", "xy"}}, "aab", 4, true},
        {"a first row past the capacity, a last one back within it",
         {{"bb", "q"}, {"a", "xyz"}},
         "abb",
         4,
         true},
        {"a first row that shrinks, a last one that grows within the capacity",
         {{"b", "yy"}, {"aa", "x"}},
         "aaab",
         4,
         false},
        {"a page past the capacity that the rows would shrink", {{"aa", "x"}}, "aaaa", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pairs = PairsOf(c.rows);
        const auto sweep = TSweep::For(pairs, NoLeads());
        ASSERT_TRUE(sweep.has_value());
        const TOutcome swept = Swept(*sweep, c.raw, c.rows.size(), c.capacity);
        const TOutcome rows = RowByRow(c.raw, pairs, NoLeads(), c.capacity);
        // Failures give exactly MemoTooLarge, and successes no message at all.
        EXPECT_EQ(swept.error, c.fails ? Messages::MemoTooLarge : "");
        EXPECT_EQ(rows.error, swept.error);
        EXPECT_EQ(rows.output, swept.output);
    }
}

// A text that grows without bound is refused long before it is written whole.
TEST(SweepTest, StopsWritingOncePastTheCapacity)
{
    // Each "a" becomes 1000 bytes, so 100000 of them would make 100 million bytes; an output under
    // 200000 shows the writing stopped near the capacity.
    const auto sweep = TSweep::For(PairsOf({{"a", AnsiString(1000, 'x')}}), NoLeads());
    ASSERT_TRUE(sweep.has_value());
    AnsiString out;
    EXPECT_THROW(sweep->Convert(AnsiString(100000, 'a'), out, 100000), EInvalidOperation);
    EXPECT_LT(out.size(), 200000u);
}

TEST(SweepTest, WritesIntoTheStorageItIsGiven)
{
    const auto sweep = TSweep::For(PairsOf({{"a", "bb"}}), Cp932Leads());
    ASSERT_TRUE(sweep.has_value());
    AnsiString out;
    out.reserve(4096);
    // The 4096 bytes reserved exceed the 14-byte result, so an unchanged data pointer shows
    // Convert wrote into this storage rather than into a new buffer.
    const char* storage = out.data();
    sweep->Convert("a\na\na\n", out, Roomy);
    // Each of the three LFs becomes CRLF, and the final CRLF is the one every conversion adds.
    EXPECT_EQ(out, "bb\r\nbb\r\nbb\r\n\r\n");
    EXPECT_EQ(out.data(), storage);
}

// Random pages and rows: wherever For gives a sweep, its bytes, counts and errors are those of
// the rows applied one after another, and of the rules done literally.
TEST(SweepTest, MatchesTheRowsOnRandomPages)
{
    // A fixed seed makes each case number in a failure message repeat exactly.
    std::mt19937 random(20031105);
    auto pick = [&](const std::string& alphabet, std::size_t count) {
        AnsiString text;
        for (std::size_t i = 0; i < count; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    auto between = [&](std::size_t low, std::size_t high) {
        // Inclusive at both ends: between(1, 4) gives 1, 2, 3 or 4.
        return low + random() % (high - low + 1);
    };
    const std::string pageBytes = "abc\r\n\x82\0"s;
    // Break bytes only now and then, so that most row sets can be swept.
    const std::string searchBytes = "abcabc\x82\0\r"s;
    // LF in a replacement makes For refuse the set, so this byte is kept rare among the others.
    const std::string replacementBytes = "abcxyzxyz\x82\0\n"s;

    int swept = 0;
    int walks = 0;
    int rowByRow = 0;
    int inPieces = 0;
    int failures = 0;
    constexpr int Cases = 6000;
    // Every way of making the masks takes its share of the cases, down to the plain loop; the
    // processor's own limit still holds.
    constexpr unsigned VectorBits[] = {0, 128, 256, 512};
    struct TRestore {
        // Resets the limit when the test ends, even by a failed ASSERT, so later tests are not
        // left on the plain loop.
        ~TRestore() { TSweep::LimitVectorBits(512); }
    } restore;
    for (int i = 0; i < Cases; ++i) {
        TSweep::LimitVectorBits(VectorBits[i % 4]);
        const TLeadByteSet& leads = i % 2 == 0 ? Cp932Leads() : NoLeads();
        // Rows are drawn one at a time, and a draw that would leave the set unfit for a sweep
        // is drawn again a few times before the set is taken as it is.
        std::vector<TRowText> rows;
        const std::size_t rowCount = between(0, 5);
        // At most 20 draws; the twentieth is kept even if unfit, and such a set is then skipped
        // below when For gives no sweep.
        for (int draw = 0; draw < 20 && rows.size() < rowCount; ++draw) {
            // Search texts run to 3 bytes on every fifth case and to 2 otherwise.
            rows.push_back({pick(searchBytes, between(1, i % 5 == 0 ? 3 : 2)),
                            pick(replacementBytes, between(1, 4))});
            if (draw < 19 && !TSweep::For(PairsOf(rows), leads))
                rows.pop_back();
        }
        const std::vector<TReplacePair> pairs = PairsOf(rows);
        const auto sweep = TSweep::For(pairs, leads);
        if (!sweep)
            continue;
        ++swept;
        // Long pages cross the walk's blocks; a capacity near the page's own size meets the
        // rows that grow it.
        const AnsiString raw = pick(pageBytes, between(0, i % 3 == 0 ? 400 : 80));
        const std::size_t normalised = ReferenceLineBreaks(raw, leads).size();
        const std::size_t capacity =
            i % 4 != 0 ? Roomy : std::max<std::size_t>(normalised + between(0, 8), 2) - 2;

        const TOutcome expected = RowByRow(raw, pairs, leads, capacity);
        const TOutcome literal = Literal(raw, rows, leads, capacity);
        bool walked = false;
        const TOutcome actual = Swept(*sweep, raw, rows.size(), capacity, &walked);
        (walked ? walks : rowByRow) += 1;
        const std::optional<TOutcome> pieced =
            Pieced(*sweep, raw, rows.size(), capacity, between(8, 120));
        if (pieced) {
            ++inPieces;
            EXPECT_EQ(pieced->output, expected.output) << "case " << i << " in pieces";
            EXPECT_EQ(pieced->error, expected.error) << "case " << i << " in pieces";
            // Counts are compared only on success, since a failure's counts differ between the
            // ways.
            if (expected.error.empty()) {
                EXPECT_EQ(pieced->counts, expected.counts) << "case " << i << " in pieces";
            }
        }
        // A failing row-by-row way has added the counts of the rows before the one that failed.
        const bool countsDiffer = expected.error.empty() && expected.counts != actual.counts;
        const bool literalDiffers = literal.output != expected.output ||
                                    (expected.error.empty() && literal.counts != expected.counts);
        if (expected.output != actual.output || countsDiffer || expected.error != actual.error ||
            literalDiffers) {
            ADD_FAILURE() << "case " << i << " (vectors of " << VectorBits[i % 4]
                          << " bits), page '" << Hex(raw) << "', capacity " << capacity
                          << ", lead bytes " << (i % 2 == 0 ? "932" : "none") << "\nrow by row '"
                          << Hex(expected.output.value_or("")) << "' " << expected.error
                          << "\nliteral    '" << Hex(literal.output.value_or("")) << "'"
                          << "\nswept      '" << Hex(actual.output.value_or("")) << "' "
                          << actual.error;
            // Stops after five failures so the log stays readable.
            if (++failures == 5)
                break;
        }
    }
    // Most sets of rows drawn above can be swept, and most of those in one walk.
    EXPECT_GT(swept, Cases / 2);
    EXPECT_GT(walks, swept / 2);
    EXPECT_GT(rowByRow, swept / 20);
    EXPECT_GT(inPieces, swept / 2);
}

} // namespace
