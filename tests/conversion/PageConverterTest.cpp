#include "conversion/PageConverter.h"

#include "conversion/ByteMasks.h"
#include "conversion/PageSource.h"
#include "conversion/RowByRow.h"
#include "conversion/RowSet.h"
#include "conversion/TextStorage.h"
#include "conversion/Walk.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "support/Hex.h"
#include "support/Reference.h"
#include "support/RowTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr std::size_t Roomy = 1 << 20;

const TLeadByteSet& NoLeads()
{
    static const TLeadByteSet leads{};
    return leads;
}

const TLeadByteSet& Cp932Leads()
{
    static const TLeadByteSet leads = TCodePage::FromCodeset("SHIFT_JIS").LeadByteSet();
    return leads;
}

// What a conversion ends with: the output bytes and each row's count, or the error's message.
struct TOutcome {
    std::optional<AnsiString> output;
    std::vector<std::size_t> counts;
    std::string error;
    std::vector<std::size_t> cuts; // of the counts, the replacements that cut a character
    friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

std::string Show(const TOutcome& outcome)
{
    if (!outcome.output)
        return "error " + outcome.error;
    std::string counts;
    for (const std::size_t count : outcome.counts)
        counts += " " + std::to_string(count);
    counts += ", cuts";
    for (const std::size_t count : outcome.cuts)
        counts += " " + std::to_string(count);
    return "'" + Hex(*outcome.output) + "' counts" + counts;
}

// The definition every faster way is held against.
TOutcome RowByRow(const AnsiString& raw, const std::vector<TRowText>& rows,
                  const TLeadByteSet& leads, std::size_t capacity)
{
    TOutcome outcome;
    outcome.counts.assign(rows.size(), 0);
    outcome.cuts.assign(rows.size(), 0);
    try {
        outcome.output = ConvertRowByRow(raw, PairsOf(rows), leads, capacity, outcome.counts.data(),
                                         outcome.cuts.data());
    } catch (const EInvalidOperation& e) {
        outcome.error = e.Message();
        outcome.counts.assign(rows.size(), 0);
        outcome.cuts.assign(rows.size(), 0);
    }
    return outcome;
}

// The same rules done literally (Reference.h), with each row's count of replacements and of
// those that cut a character. A run the step cap ends is taken for the capacity's error, which
// the rows raise for a row that would grow the text forever.
TOutcome Literal(const AnsiString& raw, const std::vector<TRowText>& rows,
                 const TLeadByteSet& leads, std::size_t capacity)
{
    const TReferencePage page = ReferenceConvert(raw, rows, leads, capacity);
    TOutcome outcome;
    if (page.Outcome == TReferenceOutcome::Text) {
        outcome.output = page.Output;
        outcome.counts = page.Counts;
        outcome.cuts = page.Cuts;
    } else {
        outcome.error = Messages::MemoTooLarge;
        outcome.counts.assign(rows.size(), 0);
        outcome.cuts.assign(rows.size(), 0);
    }
    return outcome;
}

// A sink that keeps what it is given, and how many times it was given something.
struct TKeptOutput final : TOutputSink {
    void Put(std::string_view bytes) override
    {
        Text.append(bytes);
        ++Puts;
    }
    AnsiString Text;
    std::size_t Puts = 0;
};

// The page converter's outcome, the page in storage of its own exact size, through storage
// that holds bytes of a page before; with `streamed`, its output through a sink.
TOutcome Converted(const TPageConverter& converter, const AnsiString& raw, std::size_t rowCount,
                   bool streamed)
{
    TOutcome outcome;
    const std::unique_ptr<char[]> page(new char[raw.size() + 1]);
    raw.copy(page.get(), raw.size());
    TTextSource source(std::string_view(page.get(), raw.size()));
    TPageStorage storage{"left over from the page before", "and its bytes"};
    TKeptOutput sink;
    try {
        TConvertedPage converted =
            converter.Convert(source, storage, true, streamed ? &sink : nullptr);
        EXPECT_EQ(converted.Route, converter.RouteOf(raw.size()));
        EXPECT_EQ(converted.Counts.size(), rowCount);
        // Only a page read in pieces goes to the sink, and then all of it.
        if (streamed && converted.Route == TPageRoute::Pieces) {
            EXPECT_EQ(converted.Text, "");
            EXPECT_EQ(converted.Streamed, sink.Text.size());
            converted.Text = sink.Text;
        } else {
            EXPECT_EQ(sink.Puts, 0u);
            EXPECT_EQ(converted.Streamed, 0u);
        }
        outcome.output = std::move(converted.Text);
        outcome.counts = converted.Counts;
        outcome.cuts = converted.Cuts;
    } catch (const EInvalidOperation& e) {
        outcome.error = e.Message();
        outcome.counts.assign(rowCount, 0);
        outcome.cuts.assign(rowCount, 0);
    }
    return outcome;
}

// The outcome held whole and through a sink, which must be the same.
TOutcome Converted(const std::vector<TRowText>& rows, const AnsiString& raw,
                   const TLeadByteSet& leads, std::size_t capacity,
                   TPageConverter::TLimits pieces = {})
{
    const TPageConverter converter(PairsOf(rows), leads, capacity, pieces);
    TOutcome outcome = Converted(converter, raw, rows.size(), false);
    const TOutcome streamed = Converted(converter, raw, rows.size(), true);
    EXPECT_EQ(streamed.output, outcome.output) << "through a sink";
    EXPECT_EQ(streamed.error, outcome.error) << "through a sink";
    EXPECT_EQ(streamed.counts, outcome.counts) << "through a sink";
    EXPECT_EQ(streamed.cuts, outcome.cuts) << "through a sink";
    return outcome;
}

// Small pieces, so that short pages are read and walked a piece at a time.
constexpr TPageConverter::TLimits TinyLimits = {16, 8, 64};

TEST(RowSetTest, WhichRowsGoInOneWalkAndWhichCouldMeet)
{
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
        {"a lower row's search text over an upper row's: the lower replaces first in both ways",
         {{"bc", "x"}, {"ab", "y"}},
         Looking},
        {"an upper row's search text over a lower row's", {{"ab", "x"}, {"bc", "y"}}, Looking},
        {"'ab' and 'ba'", {{"ab", "x"}, {"ba", "y"}}, Looking},
        {"one search text inside another", {{"b", "x"}, {"abc", "y"}}, Looking},
        {"the same search text in two rows", {{"a", "x"}, {"a", "y"}}, Looking},
        {"the second byte of one character and the first of another",
         {{"\x8a\x94", "x"}, {"\x8f\x8a", "y"}},
         Looking},
        {"a replacement that makes a later row's search text", {{"y", "z"}, {"x", "y"}}, Looking},
        {"an entity made a space beside a phrase that holds one",
         {{"Copyright 2003", "Copyright 2026"}, {"&nbsp;", " "}},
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
        {"more rows than the byte filter tells apart: found through the trie",
         {{"a", "x"},
          {"b", "x"},
          {"c", "x"},
          {"d", "x"},
          {"e", "x"},
          {"f", "x"},
          {"g", "x"},
          {"h", "x"},
          {"i", "x"}},
         Always},
        {"many rows, the last one's search text inside the first one's",
         {{"abc", "x"},
          {"d", "x"},
          {"e", "x"},
          {"f", "x"},
          {"g", "x"},
          {"h", "x"},
          {"i", "x"},
          {"j", "x"},
          {"b", "y"}},
         Looking},
        {"many rows, a replacement that makes an upper row's search text",
         {{"q", "x"},
          {"d", "x"},
          {"e", "x"},
          {"f", "x"},
          {"g", "x"},
          {"h", "x"},
          {"i", "x"},
          {"j", "x"},
          {"b", "zqz"}},
         Looking},
        {"many rows, one of them a replacement that holds its own search text",
         {{"a", "x"},
          {"b", "x"},
          {"c", "x"},
          {"d", "x"},
          {"e", "x"},
          {"f", "x"},
          {"g", "x"},
          {"h", "x"},
          {"i", "xix"}},
         Never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRowSet rows(PairsOf(c.rows), Cp932Leads());
        EXPECT_EQ(rows.Walkable(), c.way != Never);
        if (rows.Walkable()) {
            EXPECT_EQ(rows.CouldMeet(), c.way == Looking);
        }
    }
}

// Large row sets: which go in one walk is told from the rows whatever their number, and a set
// whose rows could meet in too many ways goes row by row.
TEST(RowSetTest, ManyRows)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        bool walkable;
        bool couldMeet;
    };
    std::vector<TRowText> links;
    std::vector<TRowText> chained;
    std::vector<TRowText> alike;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        links.push_back({"old/page" + n + ".htm", "new/page" + n + ".html"});
        // Row i makes the search text of the row below it, which has run already.
        chained.push_back({"<" + n + ">", "<" + std::to_string(i + 1) + ">"});
        alike.push_back({"aa", "b" + n});
    }
    const Case cases[] = {
        {"a thousand link renames", links, true, false},
        {"a thousand rows, each making the search text of the row below it", chained, true, false},
        {"a thousand rows of one search text: they meet in every way", alike, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRowSet rows(PairsOf(c.rows), Cp932Leads());
        EXPECT_EQ(rows.Walkable(), c.walkable);
        EXPECT_EQ(rows.Walkable() && rows.CouldMeet(), c.couldMeet);
        EXPECT_EQ(rows.Walkable() && rows.Many(), c.walkable);
    }
}

// A walk hands back exactly the stretches where rows meet, the rest of the page staying in the
// walk, and the page comes out as the rules make it.
TEST(WalkTest, HandsBackTheStretchesWhereRowsMeet)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        std::vector<std::pair<std::size_t, std::size_t>> met; // [begin, end) of each stretch
    };
    const std::vector<TRowText> copyright = {{"Copyright 2003", "Copyright 2026"}, {"&nbsp;", " "}};
    const std::vector<TRowText> making = {{"yb", "Q"}, {"a", "y"}};
    const std::vector<TRowText> twoByte = {{"\x8f\x8a", "S"}, {"\x8a\x94\x8e", "K"}};
    const Case cases[] = {
        {"an entity that makes the phrase", copyright, "<p>Copyright&nbsp;2003</p>", {{0, 26}}},
        {"entities side by side that make nothing", copyright, "&nbsp;&nbsp;<br>&nbsp;2003", {}},
        {"the phrase itself, and an entity apart", copyright, "Copyright 2003 &nbsp;", {}},
        {"only the lines where they meet",
         copyright,
         "a&nbsp;b\nCopyright&nbsp;2003\r\nx&nbsp;&nbsp;y\rCopyright&nbsp;2003",
         {{9, 28}, {45, 64}}},
        {"a replacement that makes the next row's text with the byte after it",
         making,
         "ab",
         {{0, 2}}},
        {"a replacement where the byte after it makes nothing", making, "a b", {}},
        {"replacements side by side that make nothing", making, "aa c", {}},
        {"a replacement beside another that makes it", making, "aab", {{0, 3}}},
        {"an upper row's search text over a lower row's",
         {{"ab", "x"}, {"bc", "y"}},
         "zabcz",
         {{0, 5}}},
        {"a lower row's search text over an upper row's", {{"bc", "x"}, {"ab", "y"}}, "zabcz", {}},
        {"texts that meet in a two-byte character", twoByte, "\x8f\x8a\x94\x8e", {{0, 4}}},
        {"texts that meet only across a break", twoByte, "\x8f\x8a\n\x94\x8e", {}},
        {"the same search text in two rows", {{"a", "x"}, {"a", "y"}}, "bab\nbcb", {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRowSet rows(PairsOf(c.rows), Cp932Leads());
        ASSERT_TRUE(rows.Walkable());
        // Little room, so that the walk stops for more now and then and takes its step again.
        AnsiString out(3, '\0');
        TOutputCursor cursor(out);
        TWalkTally tally(rows.Size());
        TWalk walk(rows, c.raw, cursor, tally, Roomy);
        std::vector<std::pair<std::size_t, std::size_t>> met;
        TWalk::TStop stop;
        while ((stop = walk.Run()) != TWalk::TStop::Done) {
            if (stop == TWalk::TStop::NeedsRoom) {
                ASSERT_GT(walk.Needed(), cursor.Written() + cursor.Room());
                GrowTo(out, cursor.Written(), walk.Needed());
                cursor.Grown();
                continue;
            }
            ASSERT_EQ(stop, TWalk::TStop::ToRows);
            met.emplace_back(walk.StretchBegin(), walk.StretchEnd());
            const AnsiString stretch = ApplyRows(
                c.raw.substr(walk.StretchBegin(), walk.StretchEnd() - walk.StretchBegin()),
                rows.Rows(), Roomy);
            GrowTo(out, cursor.Written(), cursor.Written() + stretch.size() + 2);
            cursor.Grown();
            cursor.Write(stretch.data(), stretch.size());
            walk.SkipStretch();
        }
        GrowTo(out, cursor.Written(), cursor.Written() + 2);
        cursor.Grown();
        cursor.Write("\r\n", 2);
        cursor.Finish();
        EXPECT_EQ(met, c.met);
        const TOutcome expected = RowByRow(c.raw, c.rows, Cp932Leads(), Roomy);
        ASSERT_TRUE(expected.output);
        EXPECT_EQ(Hex(out), Hex(*expected.output));
    }
}

TEST(PageConverterTest, GivesThePagesOutput)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        bool cp932;
        AnsiString raw;
        AnsiString output;
        std::vector<std::size_t> counts;
    };
    const AnsiString longLine(100, 'q');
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
        {"rows that never go in one walk",
         {{"a", "aa"}, {"b\r", "c"}},
         true,
         "ab\nb\n",
         "aac\nc\n\r\n",
         {1, 2}},
        {"rows that meet on a line the walk would make longer than the rows do, past the room "
         "the page was counted to need",
         {{"yyyyyyb", "Q"}, {"a", "yy"}},
         false,
         AnsiString(100000, 'a') + "b",
         AnsiString(199994, 'y') + "Q\r\n",
         {1, 100000}},
        {"an entity that makes a phrase on one line of three",
         {{"Copyright 2003", "Copyright 2026"}, {"&nbsp;", " "}},
         true,
         "&nbsp;\nCopyright&nbsp;2003\n&nbsp;",
         " \r\nCopyright 2026\r\n \r\n",
         {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLeadByteSet& leads = c.cp932 ? Cp932Leads() : NoLeads();
        for (const TPageConverter::TLimits pieces : {TPageConverter::TLimits(), TinyLimits}) {
            const TOutcome outcome = Converted(c.rows, c.raw, leads, Roomy, pieces);
            ASSERT_TRUE(outcome.output.has_value()) << outcome.error;
            EXPECT_EQ(Hex(*outcome.output), Hex(c.output));
            EXPECT_EQ(outcome.counts, c.counts);
        }
    }
}

// Every length the rows pass through counts, not only the last.
TEST(PageConverterTest, RaisesWhereTheRowsWould)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        std::size_t capacity;
        bool fails;
    };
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
        {"rows that meet on a stretch that grows past the capacity",
         {{"yb", "QQQQQQQQ"}, {"a", "y"}},
         "aab",
         6,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const TPageConverter::TLimits pieces : {TPageConverter::TLimits(), TinyLimits}) {
            const TOutcome converted = Converted(c.rows, c.raw, NoLeads(), c.capacity, pieces);
            EXPECT_EQ(converted.error, c.fails ? Messages::MemoTooLarge : "");
            EXPECT_EQ(converted, RowByRow(c.raw, c.rows, NoLeads(), c.capacity));
        }
    }
}

// A page whose output would pass the capacity is refused before its storage grows large: it is
// counted first. One that fits grows its storage once more, to the output's exact size and the
// closing room.
TEST(PageConverterTest, CountsAGrowingPageBeforeItsStorageGrows)
{
    const AnsiString page(100000, 'a');
    constexpr std::size_t Capacity = 1000000;
    struct Case {
        const char* what;
        TPageConverter::TLimits pieces;
        std::size_t replacement;
        bool refused;
    };
    const Case cases[] = {
        {"held whole, refused", {1 << 20, 4096, 1 << 18}, 100, true},
        {"in pieces, refused", {1024, 4096, 1 << 18}, 100, true},
        {"held whole, fits", {1 << 20, 4096, 1 << 18}, 9, false},
        {"in pieces, fits", {1024, 4096, 1 << 18}, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPageConverter converter(PairsOf({{"a", AnsiString(c.replacement, 'x')}}), NoLeads(),
                                       Capacity, c.pieces);
        TTextSource source(page);
        TPageStorage storage;
        const std::size_t grown = page.size() * c.replacement + 2; // the output, CR LF included
        if (c.refused) {
            EXPECT_THROW(converter.Convert(source, storage), EInvalidOperation);
            EXPECT_LE(storage.Output.capacity(), c.pieces.LargeOutput + ClosingRoom);
        } else {
            const TConvertedPage converted = converter.Convert(source, storage);
            EXPECT_EQ(converted.Text, AnsiString(grown - 2, 'x') + "\r\n");
            EXPECT_EQ(converted.Text.capacity(), grown + ClosingRoom);
            EXPECT_EQ(converted.Counts, std::vector<std::size_t>{page.size()});
        }
    }
}

TEST(PageConverterTest, WritesIntoTheStorageItIsGiven)
{
    const TPageConverter converter(PairsOf({{"a", "bb"}}), Cp932Leads(), Roomy);
    TPageStorage storage;
    storage.Output.reserve(4096);
    const char* given = storage.Output.data();
    TTextSource source("a\na\na\n");
    const TConvertedPage converted = converter.Convert(source, storage);
    EXPECT_EQ(converted.Text, "bb\r\nbb\r\nbb\r\n\r\n");
    EXPECT_EQ(converted.Text.data(), given);
}

// The route is decided once for the page and reported with it, with the stretches that went to
// the rows alone: those where rows meet, and lines on which a walk would have to keep more
// replacements than it keeps (so that its memory stays bounded on one long line).
TEST(PageConverterTest, ReportsTheRouteAndTheStretchesHandedToTheRows)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        TPageConverter::TLimits limits;
        TPageRoute route;
        std::size_t handed;
    };
    const std::vector<TRowText> copyright = {{"Copyright 2003", "Copyright 2026"}, {"&nbsp;", " "}};
    const AnsiString many(TWalk::MaxTaken + 1, 'k');
    AnsiString repeating;
    while (repeating.size() < 40 * 1024)
        repeating += "abcdefghij";
    const Case cases[] = {
        {"two rows of 40 KiB that repeat themselves: looking where they meet would cost more "
         "than the rows one after the other",
         {{repeating + "0", "X"}, {repeating + "1", "Y"}},
         "<" + repeating + "0>\n" + repeating + "1",
         {},
         TPageRoute::RowByRow,
         0},
        {"rows that never go in one walk", {{"a", "aa"}}, "a\na", {}, TPageRoute::RowByRow, 0},
        {"a page held whole", copyright, "&nbsp;\nCopyright 2003", {}, TPageRoute::WholeWalk, 0},
        {"a page past the whole-page limit", copyright, "&nbsp;\n&nbsp;\n&nbsp;", TinyLimits,
         TPageRoute::Pieces, 0},
        {"rows that meet on two lines of three",
         copyright,
         "Copyright&nbsp;2003\n&nbsp;\nCopyright&nbsp;2003",
         {},
         TPageRoute::WholeWalk,
         2},
        {"one more replacement on a line than a walk keeps, cuts counted",
         {{"k", "K"}},
         "\x83" + many + "\nk",
         {1 << 20, 1 << 20, 64 << 20},
         TPageRoute::WholeWalk,
         1},
        {"as many as a walk keeps", {{"k", "K"}}, many.substr(1), {}, TPageRoute::WholeWalk, 0},
        {"one more on a line where rows could meet, read in pieces",
         {{"kK", "Q"}, {"kk", "K"}},
         "x\n" + many + many,
         {64, 1024, 1 << 20},
         TPageRoute::Pieces,
         1},
        {"a long line whose rows grow it: the page is counted before the rows take the line",
         {{"k", "KK"}},
         many,
         {16, 1024, 1 << 20},
         TPageRoute::Pieces,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPageConverter converter(PairsOf(c.rows), Cp932Leads(), std::size_t{1} << 24,
                                       c.limits);
        EXPECT_EQ(converter.RouteOf(c.raw.size()), c.route);
        TTextSource source(c.raw);
        TPageStorage storage;
        const TConvertedPage page = converter.Convert(source, storage, true);
        EXPECT_EQ(page.Route, c.route);
        EXPECT_EQ(page.Handed, c.handed);
        const TOutcome expected = RowByRow(c.raw, c.rows, Cp932Leads(), std::size_t{1} << 24);
        ASSERT_TRUE(expected.output);
        EXPECT_TRUE(page.Text == *expected.output);
        EXPECT_EQ(page.Counts, expected.counts);
        EXPECT_EQ(page.Cuts, expected.cuts);
    }
}

// A line longer than a piece is held whole rather than cut.
TEST(PageConverterTest, LinesLongerThanAPiece)
{
    const std::vector<TRowText> rows = {{"<p>", "<P>"}, {"ab", "x"}};
    AnsiString raw = "<p>" + AnsiString(50, 'a') + "b<p>\n" + AnsiString(30, 'q') + "\r<p>";
    const TOutcome expected = RowByRow(raw, rows, NoLeads(), Roomy);
    EXPECT_EQ(Converted(rows, raw, NoLeads(), Roomy, TinyLimits), expected);
}

// A line longer than a piece is cut where it holds no LF: behind its last byte that is no lead
// byte, no CR and in no row's search text, or, with no such byte, read whole once. In each code
// page the pieces give the row-by-row bytes, counts and cuts, and the page goes in the pieces
// counted here (by what reaches the sink): a line held whole where it could be cut, or cut where
// a row, a line break or a character would tell, shows. '%' stands for 0xE3, a lead byte in the
// double-byte code pages and none under UTF-8, where every byte but CR, LF and the search texts'
// is a place to cut.
TEST(PageConverterTest, CutsALineWithoutABreakWhereNoRowCanTell)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        std::size_t pieceSize;
        std::size_t pieces;
        std::size_t cuts; // replacements that cut a character, in the double-byte code pages
    };
    const AnsiString copyright = "Copyright&nbsp;2003,";
    const Case cases[] = {
        {"behind the last space of each piece", {{"ab", "X"}}, "ab ab ab ab ab", 4, 5, 0},
        {"a lead byte is no place to cut", {{"A", "B"}}, " %A %A %A %A", 3, 5, 4},
        {"behind a byte below 0x40 that is the second byte of a lead byte",
         {{"A", "B"}},
         "%!A%!A%!A",
         3,
         4,
         0},
        {"behind an LF that is the second byte of a lead byte", {{"A", "B"}}, "%\nA%\nA", 3, 3, 0},
        {"bytes below 0x40 in search texts are no place to cut: only the commas are",
         {{"a;b", "X"}, {"2=3", "-"}},
         "a;b,a;b2=3a;b2=3,a;b",
         6,
         3,
         0},
        {"a CR is no place to cut: its LF stays with it", {{"k", "K"}}, "kk\r\nkk", 3, 2, 0},
        {"a CR right before the place to cut", {{"k", "K"}}, "k\r k\r k\r k", 4, 3, 0},
        {"a replacement ending with a lead byte before the place to cut",
         {{"A", "B"}, {"x", "%"}},
         "xA xA x A",
         3,
         3,
         2},
        {"a letter a row takes, and nothing else: held whole",
         {{"k", "K"}},
         AnsiString(40, 'k'),
         8,
         1,
         0},
        {"a line with no place to cut, then a line with some",
         {{"k", "K"}},
         AnsiString(20, 'k') + "\nkk kk kk",
         8,
         2,
         0},
        {"more rows than the byte filter tells apart",
         {{"a0", "x"},
          {"a1", "x"},
          {"a2", "x"},
          {"a3", "x"},
          {"a4", "x"},
          {"a5", "x"},
          {"a6", "x"},
          {"a7", "x"},
          {"a8", "x"}},
         "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9",
         7,
         5,
         0},
        {"rows that meet on each stretch cut off",
         {{"Copyright 2003", "Copyright 2026"}, {"&nbsp;", " "}},
         copyright + copyright + copyright,
         24,
         3,
         0},
    };
    const char* const codePages[] = {"932", "936", "950", "EUC-JP", "utf-8"};
    for (const char* name : codePages) {
        const TLeadByteSet leads = TCodePage::FromName(name)->LeadByteSet();
        const bool doubleByte = leads[0xE3];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            AnsiString raw = c.raw;
            std::replace(raw.begin(), raw.end(), '%', '\xE3');
            std::vector<TRowText> rows = c.rows;
            for (TRowText& row : rows)
                std::replace(row.replacement.begin(), row.replacement.end(), '%', '\xE3');
            const TPageConverter::TLimits limits = {0, c.pieceSize, 1 << 20};
            const TOutcome expected = RowByRow(raw, rows, leads, Roomy);
            ASSERT_TRUE(expected.output);
            EXPECT_EQ(Literal(raw, rows, leads, Roomy), expected);
            std::size_t cuts = 0;
            for (const std::size_t count : expected.cuts)
                cuts += count;
            EXPECT_EQ(cuts, doubleByte ? c.cuts : 0);
            EXPECT_EQ(Converted(rows, raw, leads, Roomy, limits), expected);

            const TPageConverter converter(PairsOf(rows), leads, Roomy, limits);
            TTextSource source(raw);
            TPageStorage storage;
            TKeptOutput sink;
            converter.Convert(source, storage, true, &sink);
            // Each piece's output, the last one's with the closing CR LF.
            EXPECT_EQ(sink.Puts, c.pieces);
        }
    }
}

// A page as a file gives it: it said `size` bytes when opened, but its bytes may go on beyond.
// The calls it gets are counted.
class TCountedSource final : public TPageSource {
public:
    TCountedSource(std::string_view bytes, std::size_t size) : FBytes(bytes), FSize(size) {}
    std::uint64_t Size() const override { return FSize; }
    void Read(std::uint64_t offset, char* into, std::size_t count) override
    {
        ++Reads;
        FBytes.copy(into, count, static_cast<std::size_t>(offset));
    }
    void ExpectEnd() override
    {
        ++Ends;
        if (FBytes.size() > FSize)
            throw EReadError("goes on");
    }
    // One read of a byte more than asked, as a file is read.
    void ReadLast(std::uint64_t offset, char* into, std::size_t count) override
    {
        ++Reads;
        FBytes.copy(into, count, static_cast<std::size_t>(offset));
        if (FBytes.size() > offset + count)
            throw EReadError("goes on");
    }
    std::size_t Reads = 0;
    std::size_t Ends = 0;

private:
    std::string_view FBytes;
    std::size_t FSize;
};

// A page read in pieces sees its end in the read of its last bytes where the piece has a byte
// of room behind them, and with a call of its own where they fill the piece; either way a page
// that goes on beyond the size it had is an error, not a page cut short.
TEST(PageConverterTest, APageInPiecesSeesItsEndWithItsLastBytes)
{
    const AnsiString line = "abc def\n"; // 8 bytes: a piece of 16 holds two lines
    struct Case {
        const char* what;
        std::size_t lines;
        bool goesOn;
        std::size_t reads;
        std::size_t ends;
    };
    const Case cases[] = {
        {"the last bytes leave room", 5, false, 3, 0},
        {"the last bytes fill the piece", 4, false, 2, 1},
        {"goes on behind bytes that leave room", 5, true, 3, 0},
        {"goes on behind bytes that fill the piece", 4, true, 2, 1},
    };
    const TPageConverter::TLimits limits = {0, 16, 1 << 20};
    const TPageConverter converter(PairsOf({{"def", "DEF"}}), TLeadByteSet{}, Roomy, limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiString page;
        for (std::size_t i = 0; i < c.lines; ++i)
            page += line;
        const std::size_t size = page.size();
        if (c.goesOn)
            page += "more";
        TCountedSource source(page, size);
        TPageStorage storage;
        TKeptOutput sink;
        if (c.goesOn) {
            EXPECT_THROW(converter.Convert(source, storage, false, &sink), EReadError);
        } else {
            const TConvertedPage converted = converter.Convert(source, storage, false, &sink);
            EXPECT_EQ(converted.Route, TPageRoute::Pieces);
            AnsiString expected;
            for (std::size_t i = 0; i < c.lines; ++i)
                expected += "abc DEF\r\n";
            EXPECT_EQ(sink.Text, expected + "\r\n");
        }
        EXPECT_EQ(source.Reads, c.reads);
        EXPECT_EQ(source.Ends, c.ends);
    }
}

// Matching stays by bytes, and a match that cuts a two-byte character is counted: one that begins
// on a character's second byte, or ends on its first, the characters read from the start of the
// line in the text as the row sees it.
TEST(PageConverterTest, CountsTheMatchesThatCutACharacter)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
        AnsiString output;
        std::vector<std::size_t> cuts;
    };
    const AnsiString hyou = "\x95\x5c"; // 表, whose second byte is a backslash
    const Case cases[] = {
        {"the second byte of a character", {{"A", "B"}}, "\x83\x41", "\x83\x42\r\n", {1}},
        {"a match that straddles a character's end",
         {{"AA", "B"}},
         "\x83\x41\x41",
         "\x83\x42\r\n",
         {1}},
        {"a backslash in 表 and one of its own", {{"\\", "/"}}, hyou + "\\", "\x95//\r\n", {1}},
        {"the first byte of a character", {{"x\x83", "y"}}, "x\x83\x41", "yA\r\n", {1}},
        {"a lead byte that ends the page begins no character",
         {{"x\x83", "y"}},
         "x\x83",
         "y\r\n",
         {0}},
        {"a lead byte whose second byte is an LF",
         {{"x\x83", "y"}, {"q", "r"}},
         "x\x83\nq",
         "y\nr\r\n",
         {1, 0}},
        {"whole characters", {{"\x83\x41", "B"}}, "A\x83\x41\x83\x41", "ABB\r\n", {0}},
        {"an even run of lead bytes before it",
         {{"A", "B"}},
         "\x83\x83"
         "A",
         "\x83\x83"
         "B\r\n",
         {0}},
        {"an odd run of lead bytes before it",
         {{"A", "B"}},
         "\x83\x83\x83"
         "A",
         "\x83\x83\x83"
         "B\r\n",
         {1}},
        {"a line break ends the run: the second line's A cuts nothing",
         {{"A", "B"}},
         "\x83"
         "A\nA",
         "\x83"
         "B\r\nB\r\n",
         {1}},
        {"in the text the row sees: a lower row's replacement before it",
         {{"A", "B"}, {"z", "\x83"}},
         "zA",
         "\x83"
         "B\r\n",
         {1, 0}},
        {"rows that meet on the line",
         {{"Copyright 2003", "C"}, {"&nbsp;", " "}, {"A", "B"}},
         "\x83"
         "A Copyright&nbsp;2003",
         "\x83"
         "B C\r\n",
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutcome expected = RowByRow(c.raw, c.rows, Cp932Leads(), Roomy);
        ASSERT_TRUE(expected.output);
        EXPECT_EQ(Hex(*expected.output), Hex(c.output));
        EXPECT_EQ(expected.cuts, c.cuts);
        EXPECT_EQ(Literal(c.raw, c.rows, Cp932Leads(), Roomy), expected);
        for (const TPageConverter::TLimits limits : {TPageConverter::TLimits(), TinyLimits})
            EXPECT_EQ(Converted(c.rows, c.raw, Cp932Leads(), Roomy, limits), expected);
        // Without lead bytes nothing is cut.
        EXPECT_EQ(RowByRow(c.raw, c.rows, NoLeads(), Roomy).cuts,
                  std::vector<std::size_t>(c.rows.size(), 0));
    }
}

// The walk looks at a page 64 bytes at a time, four blocks to a step, and keeps what it took on
// a line until the line's break: a break, a lead byte before a match or a break, and a match that
// rows meet on, at every place of a block and of a step (their edges and the page's end among
// them), on lines that took replacements before it, give the row-by-row bytes, counts and cuts,
// whole and in pieces, with the vectors and without.
TEST(PageConverterTest, MatchesTheRowsAtEveryPlaceOfABlock)
{
    const std::vector<std::vector<TRowText>> rowSets = {
        // Rows that meet where a copy of a space stands behind a "t", and a match that cuts a
        // character behind a lead byte.
        {{"Copyright 2003", "Copyright 2026"}, {"<br>", "<br />"}, {"&nbsp;", " "}, {"A", "B"}},
        // Search texts with lead bytes, one that ends on one, one that another begins inside
        // (rows that meet whatever stands before them), and a replacement that ends on a lead
        // byte, so that the match behind it cuts a character in the text its row sees.
        {{"\x83\x41", "X"}, {"x\x83", "y"}, {"z", "\x83"}, {"A", "B"}},
        // A replacement with a CR LF, which the rows alone can take.
        {{"<br>", "<br>\r\n"}, {"A", "B"}},
    };
    const AnsiString fillers[] = {
        "Copyright&nbsp;2003 A\x83\x41 x\x83&nbsp;<br>zA ",
        "A&nbsp;\x82\xa0x\x83\nCopyright&nbsp;2003<br>\r\nzzA\x83",
    };
    const AnsiString marks[] = {"\n",
                                "\r",
                                "\r\n",
                                "\n\r",
                                "\x83\n",
                                "\x83\r\n",
                                "\x83"
                                "A",
                                "\x83\x83"
                                "A",
                                "&nbsp;2003",
                                "zA",
                                "x\x83"};
    constexpr std::size_t PageSize = 330; // past the first step of four blocks
    struct TRestore {
        ~TRestore() { LimitVectorBits(512); }
    } restore;
    int failures = 0;
    for (const unsigned bits : {0u, 512u}) {
        LimitVectorBits(bits);
        for (const std::vector<TRowText>& rows : rowSets) {
            for (const AnsiString& filler : fillers) {
                AnsiString background;
                while (background.size() < PageSize)
                    background += filler;
                background.resize(PageSize);
                for (const AnsiString& mark : marks) {
                    for (std::size_t at = 0; at + mark.size() <= PageSize && failures < 5; ++at) {
                        AnsiString raw = background;
                        raw.replace(at, mark.size(), mark);
                        const TOutcome expected = RowByRow(raw, rows, Cp932Leads(), Roomy);
                        for (const TPageConverter::TLimits limits :
                             {TPageConverter::TLimits(), TinyLimits}) {
                            const TOutcome converted =
                                Converted(rows, raw, Cp932Leads(), Roomy, limits);
                            if (converted != expected) {
                                ADD_FAILURE()
                                    << "vectors of " << bits << " bits, page '" << Hex(raw)
                                    << "', mark '" << Hex(mark) << "' at " << at << ", "
                                    << rows.size() << " rows, "
                                    << (limits.PieceSize == TinyLimits.PieceSize ? "in pieces"
                                                                                 : "whole")
                                    << "\nrow by row " << Show(expected) << "\nconverter  "
                                    << Show(converted);
                                ++failures;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Random pages and rows, walkable or not, whole and in pieces, with the masks of every width:
// the converter's bytes, counts and errors are the row-by-row way's, and that is the rules done
// literally. The rows are drawn from a few bytes, and the pages are lines of them, so that rows
// meet on many lines of one page and not on others.
TEST(PageConverterTest, MatchesTheRowsOnRandomPages)
{
    std::mt19937 random(20031105);
    auto pick = [&](const std::string& alphabet, std::size_t count) {
        AnsiString text;
        for (std::size_t i = 0; i < count; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    auto between = [&](std::size_t low, std::size_t high) {
        return low + random() % (high - low + 1);
    };
    const std::string lineBytes = "abcabc \x82\x8f\0"s;
    const std::string breaks[] = {"\n", "\r\n", "\r", "\n\r"};
    const std::string searchBytes = "abcabc \x82\0\r"s;
    const std::string replacementBytes = "abcxyz \x82\0\n"s;

    int walkable = 0;
    int meeting = 0;
    std::size_t cuts = 0;
    int failures = 0;
    constexpr int Cases = 6000;
    constexpr unsigned VectorBits[] = {0, 128, 256, 512};
    struct TRestore {
        ~TRestore() { LimitVectorBits(512); }
    } restore;
    for (int i = 0; i < Cases && failures < 5; ++i) {
        LimitVectorBits(VectorBits[i % 4]);
        const TLeadByteSet& leads = i % 2 == 0 ? Cp932Leads() : NoLeads();
        // Most row sets are drawn so that they can walk: a row that would keep its set from it
        // is drawn again a few times; every fourth set is taken as it comes.
        std::vector<TRowText> rows;
        const std::size_t rowCount = between(0, 5);
        for (int draw = 0; draw < 20 && rows.size() < rowCount; ++draw) {
            rows.push_back({pick(searchBytes, between(1, i % 5 == 0 ? 3 : 2)),
                            pick(replacementBytes, between(1, 4))});
            if (i % 4 != 1 && draw < 19 && !TRowSet(PairsOf(rows), leads).Walkable())
                rows.pop_back();
        }
        const TRowSet set(PairsOf(rows), leads);
        walkable += set.Walkable();
        meeting += set.Walkable() && set.CouldMeet();
        AnsiString raw;
        for (std::size_t line = between(0, i % 3 == 0 ? 30 : 6); line > 0; --line)
            raw += pick(lineBytes, between(0, 24)) + breaks[random() % 4];
        raw += pick(lineBytes, between(0, 10));
        const std::size_t normalised = ReferenceLineBreaks(raw, leads).size();
        const std::size_t capacity =
            i % 4 != 0 ? Roomy : std::max<std::size_t>(normalised + between(0, 8), 2) - 2;

        const TOutcome expected = RowByRow(raw, rows, leads, capacity);
        const TOutcome literal = Literal(raw, rows, leads, capacity);
        for (const std::size_t count : expected.cuts)
            cuts += count;
        const TOutcome whole = Converted(rows, raw, leads, capacity);
        const TPageConverter::TLimits pieces = {between(0, 40), between(1, 24), between(0, 200)};
        const TOutcome pieced = Converted(rows, raw, leads, capacity, pieces);
        if (expected != literal || whole != expected || pieced != expected) {
            std::string trace = "case " + std::to_string(i) + " (vectors of " +
                                std::to_string(VectorBits[i % 4]) + " bits), page '" + Hex(raw) +
                                "', capacity " + std::to_string(capacity) + ", lead bytes " +
                                (i % 2 == 0 ? "932" : "none") + ", rows";
            for (const TRowText& row : rows)
                trace += " '" + Hex(row.search) + "'->'" + Hex(row.replacement) + "'";
            ADD_FAILURE() << trace << "\nrow by row " << Show(expected) << "\nliteral    "
                          << Show(literal) << "\nwhole      " << Show(whole) << "\npieces     "
                          << Show(pieced) << " (" << pieces.WholePageLimit << ", "
                          << pieces.PieceSize << ", " << pieces.LargeOutput << ")";
            ++failures;
        }
    }
    // The draws must reach rows that walk and rows that could meet often, or the comparison is
    // weak.
    EXPECT_GT(walkable, Cases / 2);
    EXPECT_GT(meeting, Cases / 4);
    EXPECT_GT(cuts, std::size_t{Cases});
}

// Many rows found through the trie where its shapes are rare in random sets: a node with more
// next bytes than one vector compares, prefixes longer than one vector shared by rows, a row whose
// search text is the start of an earlier row's, and pages that end inside a shared prefix.
TEST(PageConverterTest, ManyRowsThroughTheTrie)
{
    struct Case {
        const char* what;
        std::vector<TRowText> rows;
        AnsiString raw;
    };
    std::vector<TRowText> wide;
    AnsiString widePage;
    for (char c = 'A'; c < 'A' + 40; ++c) {
        wide.push_back({"<" + AnsiString(1, c) + ">", "[" + AnsiString(1, c) + "]"});
        widePage = "<" + AnsiString(1, c) + "><" + AnsiString(1, c) + " " + widePage;
    }
    widePage += "<!><~>\n<";
    const AnsiString stem = "http://www.example.org/archive/";
    std::vector<TRowText> stems;
    for (int i = 0; i < 12; ++i)
        stems.push_back({stem + std::to_string(i) + ".htm", "[" + std::to_string(i) + "]"});
    // Earlier rows win where texts of two rows stand at one place.
    stems.insert(stems.begin() + 3, {stem + "1", "(1)"});
    stems.push_back({stem, "S"});
    const Case cases[] = {
        {"forty next bytes after one", wide, widePage},
        {"forty next bytes after one, the page ending on the one", wide, "<A> <"},
        {"a long prefix shared", stems,
         stem + "7.htm " + stem + "11.htm\n" + stem + "1.htm" + stem + "x " + stem.substr(0, 20)},
        {"the page ending inside the shared prefix", stems, stem + "3.htm\n" + stem.substr(0, 25)},
        {"the page ending right behind a text that is the start of others", stems, "\n" + stem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const TLeadByteSet* leads : {&NoLeads(), &Cp932Leads()}) {
            const TOutcome expected = RowByRow(c.raw, c.rows, *leads, Roomy);
            ASSERT_TRUE(TRowSet(PairsOf(c.rows), *leads).Many());
            EXPECT_EQ(Converted(c.rows, c.raw, *leads, Roomy), expected)
                << Show(Converted(c.rows, c.raw, *leads, Roomy)) << "\n"
                << Show(expected);
            // One storage for page after page, the one before failing (its text one byte past
            // the capacity): what a walk keeps on a stretch starts empty on each.
            TPageStorage storage;
            const TPageConverter tight(PairsOf(c.rows), *leads, expected.output->size() - 3);
            const TPageConverter roomy(PairsOf(c.rows), *leads, Roomy);
            for (int page = 0; page < 3; ++page) {
                TTextSource failing(c.raw);
                EXPECT_THROW(tight.Convert(failing, storage, true), EInvalidOperation);
                TTextSource source(c.raw);
                const TConvertedPage converted = roomy.Convert(source, storage, true);
                EXPECT_EQ(converted.Text, *expected.output);
                EXPECT_EQ(converted.Counts, expected.counts);
                EXPECT_EQ(converted.Cuts, expected.cuts);
                storage.Output = converted.Text;
            }
        }
    }
}

// Random sets of up to a thousand rows on random pages, in the code pages the program takes
// (lead bytes of 932, 936, 949, 950 and none), with the vectors and without: the converter's
// bytes, counts and errors are the row-by-row way's, whole and in pieces. Rows are drawn as a
// site's renames are (a stem, a number, an ending) and as bytes of a small alphabet, so that some
// sets walk without meeting, some meet on some lines, and some meet in so many ways that they go
// row by row; pages are lines of those texts, their pieces and bytes between them.
TEST(PageConverterTest, ManyRowsMatchTheRowsOnRandomPages)
{
    std::mt19937 random(20261213);
    auto between = [&](std::size_t low, std::size_t high) {
        return low + random() % (high - low + 1);
    };
    auto pick = [&](const std::string& alphabet, std::size_t count) {
        AnsiString text;
        for (std::size_t i = 0; i < count; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    const std::string stems[] = {"old/page", "img/", "\x83y\x81[\x83W", "<a href=\"", "\x82\xa0"};
    const std::string endings[] = {".htm", ".gif", "\"", "\x82\xa2", ""};
    const std::string smallBytes = "abc \x82\x8f\0"s;
    const std::string breaks[] = {"\n", "\r\n", "\r", "\n\r"};
    const char* codePages[] = {"932", "936", "949", "950", nullptr};

    int walked = 0;
    int rowByRow = 0;
    int handed = 0;
    int byPairs = 0;
    int byNibbles = 0;
    int failures = 0;
    constexpr int Cases = 160;
    struct TRestore {
        ~TRestore() { LimitVectorBits(512); }
    } restore;
    for (int i = 0; i < Cases && failures < 3; ++i) {
        // The masks of many rows with each width of the vectors and without.
        constexpr unsigned VectorBits[] = {512, 0, 256};
        LimitVectorBits(VectorBits[i % 3]);
        const char* codePage = codePages[i % 5];
        const TLeadByteSet leads =
            codePage ? TCodePage::FromName(codePage)->LeadByteSet() : TLeadByteSet{};
        const std::size_t rowCount = i % 4 == 0 ? between(6, 1000) : between(6, 120);
        std::vector<TRowText> rows;
        for (std::size_t r = 0; r < rowCount; ++r) {
            const std::size_t kind = random() % 16;
            const std::string n = std::to_string(between(0, rowCount * 2));
            const std::string& stem = stems[random() % 5];
            const std::string& ending = endings[random() % 5];
            if (kind < 11 || r == 0) {
                rows.push_back({stem + n + ending, random() % 2 ? "new/" + n + ending
                                                                : stem + "x" + n + ending + "l"});
            } else if (kind < 14) {
                // A replacement that makes another row's search text.
                const AnsiString& other = rows[random() % rows.size()].search;
                rows.push_back({stem + n + ending, random() % 2 ? other : "(" + other});
            } else if (i % 3 == 2) {
                rows.push_back({pick(smallBytes, between(1, 3)), pick(smallBytes, between(1, 4))});
            }
        }
        // Rows of more beginnings than a walk tells apart by their first two bytes, so that some
        // walks find their candidates through the trie's own masks.
        for (int r = 0; i % 3 == 1 && r < 9; ++r)
            rows.push_back({"q" + std::to_string(r) + "q", "Q"});
        AnsiString raw;
        for (std::size_t line = between(0, 40); line > 0; --line) {
            for (std::size_t part = between(0, 6); part > 0; --part) {
                const TRowText& row = rows[random() % rows.size()];
                const AnsiString& text = random() % 3 ? row.search : row.replacement;
                raw += random() % 4 ? text : text.substr(0, between(0, text.size()));
                raw += pick(smallBytes, between(0, 4));
            }
            raw += breaks[random() % 4];
        }
        const std::size_t capacity =
            i % 7 != 3 ? Roomy : ReferenceLineBreaks(raw, leads).size() + between(0, 40);

        const TOutcome expected = RowByRow(raw, rows, leads, capacity);
        const TPageConverter converter(PairsOf(rows), leads, capacity);
        const TOutcome whole = Converted(rows, raw, leads, capacity);
        const TPageConverter::TLimits pieces = {between(0, 40), between(1, 64), between(0, 400)};
        // Through a sink as well, which must give the same.
        const TOutcome pieced = Converted(rows, raw, leads, capacity, pieces);
        const TRowSet set(PairsOf(rows), leads);
        walked += set.Walkable();
        rowByRow += !set.Walkable();
        if (set.Walkable() && set.Many())
            (set.Trie().PairFilter() ? byPairs : byNibbles) += 1;
        if (set.Walkable() && whole.output) {
            TTextSource source(raw);
            TPageStorage storage;
            handed += converter.Convert(source, storage, true).Handed > 0;
        }
        if (whole != expected || pieced != expected) {
            std::string trace = "case " + std::to_string(i) + ", page '" + Hex(raw) +
                                "', capacity " + std::to_string(capacity) + ", code page " +
                                (codePage ? codePage : "none") + ", " +
                                std::to_string(rows.size()) + " rows";
            ADD_FAILURE() << trace << "\nrow by row " << Show(expected) << "\nwhole      "
                          << Show(whole) << "\npieces     " << Show(pieced);
            ++failures;
        }
    }
    // The draws must reach sets that walk, sets that go row by row and walks that hand stretches
    // where rows meet to the rows, or the comparison is weak.
    EXPECT_GT(walked, Cases / 2);
    EXPECT_GT(rowByRow, Cases / 10);
    EXPECT_GT(handed, Cases / 4);
    // And walks that find their candidates by the few pairs the rows begin with, and by the
    // trie's own masks.
    EXPECT_GT(byPairs, Cases / 10);
    EXPECT_GT(byNibbles, Cases / 10);
}

} // namespace
