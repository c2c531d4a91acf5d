/*
 * Checks the byte replacement engine against worked examples, a brute-force reference and capacity
 * edge cases. Single pairs go through TReplacePair::Apply and ReplaceAll, and lists of rows go
 * through PairsOf and ApplyRows, which apply the rows from the last to the first. A result that
 * would outgrow the capacity must end in EInvalidOperation carrying Messages::MemoTooLarge.
 * TByteFinder is checked against std::string::find under each vector width that LimitVectorBits
 * allows. A seeded random run compares ApplyRows with ReferenceReplace on inputs with different
 * amounts of spare buffer room.
 */
#include "conversion/ReplaceEngine.h"

#include "conversion/ByteMasks.h"
#include "conversion/DocumentBuffer.h"
#include "conversion/RowByRow.h"
#include "platform/Exceptions.h"
#include "support/Reference.h"
#include "support/RowTexts.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// One mebibyte (1048576 bytes) is far above every text the worked examples and row tests build, so
// the capacity never decides their outcome.
constexpr std::size_t Roomy = 1 << 20;

// The rows of the window, prepared once and applied from the last to the first.
AnsiString ApplyRowTexts(AnsiString text, const std::vector<TRowText>& rows, std::size_t capacity)
{
    // The pairs are prepared anew on each call, so tests can compare this with one set of pairs
    // reused across calls.
    return ApplyRows(std::move(text), PairsOf(rows), capacity);
}

// A copy of text whose buffer has `room` spare bytes: the engine works in a buffer's own spare
// room where it has some, and that path must give the same bytes.
AnsiString WithRoom(const AnsiString& text, std::size_t room)
{
    AnsiString copy;
    copy.reserve(text.size() + room);
    copy.assign(text);
    return copy;
}

// The message Apply ends with, or nullopt when it returns.
std::optional<std::string> ErrorOf(const std::vector<TRowText>& rows, const AnsiString& text,
                                   std::size_t capacity)
{
    // Only EInvalidOperation is caught, so any other exception escapes and fails the test.
    try {
        ApplyRowTexts(text, rows, capacity);
    } catch (const EInvalidOperation& e) {
        return e.Message();
    }
    return std::nullopt;
}

TEST(ReplaceEngineTest, WorkedExamples)
{
    struct Case {
        AnsiString search;
        AnsiString replacement;
        AnsiString text;
        AnsiString expected;
        std::size_t replacements;
    };
    // Each case runs through four entry points: Apply and ReplaceAll, each with and without a
    // count. For example, 'ba'->'ab' on 'bbbaaa' moves every b past every a one swap at a time, so
    // 3 b's times 3 a's give 9 replacements and 'aaabbb'.
    const std::vector<Case> cases = {
        // Search restarts from the first byte after each replacement.
        {"aa", "a", "aaaa", "a", 3},
        {"ab", "a", "aabb", "aa", 2},
        {"ab", "b", "aab", "b", 2},
        {"abc", "b", "aabcc", "b", 2},
        {"ana", "a", "banana", "ba", 2},
        {"aba", "x", "ababa", "xba", 1},
        {"abc", "x", "abcABC", "xABC", 1},
        {"a b", "x", "a  b a b", "a  b x", 1},
        {"xyzw", "q", "xyz", "xyz", 0},
        {" ", "_", "a b  d", "a_b__d", 3},
        {"ab", "", "aabb", "", 2},
        {"ba", "ab", "bbbaaa", "aaabbb", 9},
        {"b", "\0"s, "abba", "a\0\0a"s, 2},
        // Bytes only: a second byte of a two-byte character matches.
        {"A", "B", "\x83\x41", "\x83\x42", 1},
        {"AA", "B", "\x83\x41\x41", "\x83\x42", 1},
        // A replacement holding its search text: each given occurrence once.
        {"a", "aa", "aaa", "aaaaaa", 3},
        {"a", "ba", "aa", "baba", 2},
        {"ab", "abab", "abxab", "ababxabab", 2},
        {"aa", "aaa", "aaaaa", "aaaaaaa", 2},
        {"x", "x", "xxx", "xxx", 3},
        {"abc", "abc", "abcabc", "abcabc", 2},
        {"abc", "abc", "ab", "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.search + "' -> '" + c.replacement + "' on '" + c.text + "'");
        const TReplacePair pair(c.search, c.replacement);
        EXPECT_EQ(pair.Apply(c.text, Roomy), c.expected);
        // 99 is a sentinel and the count is then checked exactly, so these overloads must
        // overwrite the count rather than add to it, unlike ApplyRows below.
        std::size_t replacements = 99;
        EXPECT_EQ(pair.Apply(c.text, Roomy, replacements), c.expected);
        EXPECT_EQ(replacements, c.replacements);
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, Roomy), c.expected);
        replacements = 99;
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, Roomy, replacements), c.expected);
        EXPECT_EQ(replacements, c.replacements);
    }
}

TEST(ReplaceEngineTest, RowsApplyFromTheLastToTheFirst)
{
    struct Case {
        std::vector<TRowText> rows;
        AnsiString text;
        AnsiString expected;
        std::vector<std::size_t> replacements; // per row, in the rows' order
    };
    // Trace of the third case: the last row 'a'->'aa' turns 'ab' into 'aab' (1), 'ab'->'b' turns
    // that into 'ab' and then 'b' (2), and 'b'->'c' gives 'c' (1). Counts are listed in the rows'
    // order, not the order in which the rows are applied.
    const std::vector<Case> cases = {
        {{{"x", "y"}, {"y", "z"}}, "xy", "yz", {1, 1}},
        {{{"y", "z"}, {"x", "y"}}, "x", "z", {1, 1}},
        {{{"b", "c"}, {"ab", "b"}, {"a", "aa"}}, "ab", "c", {1, 2, 1}},
        {{{"q", "r"}, {"aa", "a"}}, "aaaa", "a", {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<TReplacePair> pairs = PairsOf(c.rows);
        // PairsOf gives one pair per row in the same order, and each pair keeps its row's search
        // and replacement text.
        ASSERT_EQ(pairs.size(), c.rows.size());
        EXPECT_EQ(pairs[0].Search(), c.rows[0].search);
        EXPECT_EQ(pairs[0].Replacement(), c.rows[0].replacement);
        EXPECT_EQ(ApplyRows(c.text, pairs, Roomy), c.expected);
        // The counts are added to what they held.
        std::vector<std::size_t> counts(c.rows.size(), 7);
        EXPECT_EQ(ApplyRows(c.text, pairs, Roomy, counts.data()), c.expected);
        for (std::size_t& count : counts)
            count -= 7;
        EXPECT_EQ(counts, c.replacements);
        // One preparation serves every page of a run.
        EXPECT_EQ(ApplyRows(c.text + c.text, pairs, Roomy),
                  ApplyRowTexts(c.text + c.text, c.rows, Roomy));
    }
}

TEST(ReplaceEngineTest, GrowthStopsAtTheCapacity)
{
    struct Case {
        const char* name;
        std::vector<TRowText> rows;
        AnsiString text;
        std::size_t capacity;
        std::optional<AnsiString> expected; // nullopt: the memo limit error
    };
    // Worked limits: 'ba'->'abb' moves the b past each a and doubles the b's. Ten a's end as 10 +
    // 1024 = 1034 bytes, within 1100, while eleven need 11 + 2048 = 2059 bytes, over 2048. In 'a
    // later row fails', the last row turns 'aaa' into 'bbb', and the first row then needs 6 bytes
    // against a capacity of 5.
    const std::vector<Case> cases = {
        {"grows forever", {{"ab", "bbaa"}}, "aab", 64, std::nullopt},
        {"grows forever, huge capacity", {{"ab", "bbaa"}}, "aab", 100000, std::nullopt},
        // Refused as soon as the loop is certain; memory and time stay small.
        {"grows forever, the buffer's capacity",
         {{"ab", "bbaa"}},
         "aab",
         TDocumentBuffer::DefaultCapacity,
         std::nullopt},
        {"grows forever after a long text",
         {{"ab", "bbaa"}},
         AnsiString(5000, 'x') + "aab",
         TDocumentBuffer::DefaultCapacity,
         std::nullopt},
        {"grows forever, longer pair",
         {{"q", "r"}, {"cac", "acca"}},
         "cacc",
         TDocumentBuffer::DefaultCapacity,
         std::nullopt},
        {"doubles, ends within the capacity",
         {{"ba", "abb"}},
         "baaaaaaaaaa",
         1100,
         "aaaaaaaaaa" + AnsiString(1024, 'b')},
        {"doubles past the capacity", {{"ba", "abb"}}, "baaaaaaaaaaa", 2048, std::nullopt},
        {"restart rule, met", {{"a", "bb"}}, "aaaa", 8, "bbbbbbbb"},
        {"restart rule, one byte over", {{"a", "bb"}}, "aaaa", 7, std::nullopt},
        {"once each, met", {{"a", "aa"}}, "aaa", 6, "aaaaaa"},
        {"once each, one byte over", {{"a", "aa"}}, "aaa", 5, std::nullopt},
        {"zero capacity", {{"a", "bb"}}, "a", 0, std::nullopt},
        {"growth near the size limit", {{"a", "bb"}}, "aa", std::size_t(-1), "bbbb"},
        {"longer than capacity, shrinking", {{"aa", "a"}}, "aaaa", 2, "a"},
        {"longer than capacity, no occurrence", {{"x", "yy"}}, "aaaa", 2, "aaaa"},
        {"longer than capacity, growing", {{"a", "bb"}}, "aaaa", 3, std::nullopt},
        {"a later row fails", {{"b", "cc"}, {"a", "b"}}, "aaa", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first cases, 'ab'->'bbaa' turns 'aab' into 'abbaa' and then 'bbaabaa', each time
        // leaving a new 'ab', so no capacity is enough. A text already longer than its capacity is
        // still accepted when it shrinks or has no occurrence.
        const std::optional<std::string> error = ErrorOf(c.rows, c.text, c.capacity);
        if (c.expected) {
            EXPECT_EQ(error, std::nullopt);
            // The bytes are compared only when no error occurred, so an unexpected error is
            // reported once rather than escaping as an exception.
            if (!error) {
                EXPECT_EQ(ApplyRowTexts(c.text, c.rows, c.capacity), *c.expected);
            }
        } else {
            EXPECT_EQ(error, std::string(Messages::MemoTooLarge));
        }
    }
}

TEST(ReplaceEngineTest, EmptySearchTextIsRejected)
{
    // An empty search text is refused as soon as the pair is built, before any Apply.
    EXPECT_THROW(TReplacePair("", "x"), std::invalid_argument);
}

TEST(ReplaceEngineTest, TextWithoutOccurrenceComesBackInItsOwnBuffer)
{
    struct Case {
        AnsiString search;
        AnsiString replacement;
    };
    // 'x'->'xx' could grow the 1000-byte text far past the capacity of 64, but with no occurrence
    // the text must come back unchanged and without error.
    const std::vector<Case> cases = {{"q", "r"}, {"qq", "r"}, {"<b>", "<B>"}, {"x", "xx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        AnsiString text(1000, 'a');
        text[500] = '<';
        const char* buffer = text.data();
        const AnsiString result = TReplacePair(c.search, c.replacement).Apply(std::move(text), 64);
        EXPECT_EQ(result, AnsiString(1000, 'a').replace(500, 1, "<"));
        // An equal data pointer shows that the moved-in buffer itself was returned when nothing
        // matched.
        EXPECT_EQ(result.data(), buffer);
    }
}

// Occurrences and near misses at every offset of a longer text, so that blocks of 16 and 64
// positions and the positions left over after them are all searched.
TEST(ReplaceEngineTest, OccurrencesAtEveryOffsetOfALongText)
{
    // The searches run from one to seven bytes, and one of them holds a zero byte.
    const std::vector<AnsiString> searches = {"<", "<b", "<b>", "<br>", "<td\0>"s, "<table>"};
    for (const AnsiString& search : searches) {
        // The near miss is the search with its last byte replaced by '#', so it agrees with the
        // search on every byte but the last; for '<' it is just '#'.
        const AnsiString nearMiss = search.substr(0, search.size() - 1) + "#";
        // The lengths are 60 and 100; the loop stops once 140 passes 100.
        for (std::size_t length = 60; length <= 100; length += 40) {
            for (std::size_t offset = 0; offset + search.size() <= length; ++offset) {
                SCOPED_TRACE(search + " at " + std::to_string(offset) + " of " +
                             std::to_string(length));
                AnsiString text(length, '<');
                // Near misses are tiled from the start, and a tail shorter than one tile keeps its
                // '<' bytes, which is the first byte of every search.
                for (std::size_t i = 0; i + nearMiss.size() <= length; i += nearMiss.size())
                    text.replace(i, nearMiss.size(), nearMiss);
                text.replace(offset, search.size(), search);
                AnsiString expected = text;
                expected.replace(offset, search.size(), "@");
                ASSERT_EQ(ReplaceAll(text, search, "@", Roomy), expected);
                // Every way of making the finder's masks, down to the plain loop, from every
                // start.
                for (const unsigned bits : {0u, 128u, 256u, 512u}) {
                    // The limit is set back to 512 before searching, so later finders and tests
                    // start from the full width again.
                    LimitVectorBits(bits);
                    const TByteFinder finder(search);
                    LimitVectorBits(512);
                    for (std::size_t from = 0; from <= length; ++from) {
                        // from also takes the value length, where std::string::find gives npos,
                        // and the finder must agree.
                        ASSERT_EQ(finder.Find(text.data(), from, length), text.find(search, from))
                            << from << " with vectors of " << bits << " bits";
                    }
                }
            }
        }
    }
}

TEST(ReplaceEngineTest, AgreesWithTheLiteralRulesOnRandomCases)
{
    // A fixed seed makes every run draw the same cases, so a failing trace can be repeated.
    std::mt19937 random(1234567);
    // below(bound) draws uniformly from 0 to bound - 1, so bound must be at least 1.
    auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    auto word = [&](const std::string& alphabet, std::size_t length) {
        std::string out(length, ' ');
        for (char& c : out)
            c = alphabet[below(alphabet.size())];
        return out;
    };

    int texts = 0;
    int tooLarge = 0;
    int onceEachPairs = 0;
    int refusedWithRoom = 0;
    for (int round = 0; round < 200000; ++round) {
        const std::string alphabet = below(2) == 0 ? "ab" : "abc";
        // Texts have 0 to 40 bytes, searches 1 to 4 and replacements 1 to 5, all over two or three
        // letters, so occurrences and overlaps are frequent.
        const AnsiString text = word(alphabet, below(41));
        std::vector<TRowText> rows(1 + below(5));
        for (TRowText& row : rows) {
            row.search = word(alphabet, 1 + below(4));
            row.replacement = word(alphabet, 1 + below(5));
            // A replacement that contains its own search falls under the once-each rule and is
            // counted as such a pair.
            if (row.replacement.find(row.search) != AnsiString::npos)
                ++onceEachPairs;
        }
        // Every text gets 200 bytes of room beyond its own length, so this capacity is at most
        // 240.
        const std::size_t capacity = text.size() + 200;
        std::string trace = "text '" + text + "', rows";
        for (const TRowText& row : rows)
            trace += " '" + row.search + "'->'" + row.replacement + "'";

        AnsiString expected = text;
        std::vector<std::size_t> steps(rows.size());
        TReferenceOutcome outcome = TReferenceOutcome::Text;
        // Rows run from the last to the first, as in ApplyRows, and the remaining rows are skipped
        // once an outcome is not Text.
        for (std::size_t i = rows.size(); i-- > 0 && outcome == TReferenceOutcome::Text;)
            outcome =
                ReferenceReplace(expected, rows[i].search, rows[i].replacement, capacity, steps[i]);
        // Going by its message, StepCap means the reference ran out of steps without the text
        // growing, and no generated case may reach that.
        ASSERT_NE(outcome, TReferenceOutcome::StepCap) << trace << ": no end without growing";

        const std::vector<TReplacePair> pairs = PairsOf(rows);
        std::optional<AnsiString> actual;
        std::vector<std::size_t> counts(rows.size(), 0);
        try {
            // round % 3 cycles the input through no spare room, 1 to 8 bytes and 64 to 127 bytes,
            // and each of these must give the same result.
            const std::size_t rooms[] = {0, 1 + below(8), 64 + below(64)};
            actual = ApplyRows(WithRoom(text, rooms[round % 3]), pairs, capacity, counts.data());
        } catch (const EInvalidOperation&) {
        }

        // Counts start at zero here, so the engine's adding to them must equal the reference's
        // per-row steps.
        if (outcome == TReferenceOutcome::Text) {
            ++texts;
            ASSERT_TRUE(actual) << trace << ": the engine gave up, expected '" << expected << "'";
            ASSERT_EQ(*actual, expected) << trace;
            ASSERT_EQ(counts, steps) << trace;
            continue;
        }
        ++tooLarge;
        // A TooLarge outcome from the reference must be an engine error too, never a returned
        // text.
        ASSERT_FALSE(actual) << trace << ": the engine returned '" << *actual << "'";
        // With far more room, what the engine still refuses (at once, where it sees a loop) must
        // really outgrow a capacity several times the one above.
        try {
            // The engine is retried with 8192 bytes and no counts, and a success ends the round.
            ApplyRows(text, pairs, 1 << 13);
            continue;
        } catch (const EInvalidOperation&) {
        }
        ++refusedWithRoom;
        // The reference reruns from the original text with capacity 512, above the first capacity
        // of at most 240, and must still report TooLarge.
        expected = text;
        outcome = TReferenceOutcome::Text;
        for (std::size_t i = rows.size(); i-- > 0 && outcome == TReferenceOutcome::Text;)
            outcome =
                ReferenceReplace(expected, rows[i].search, rows[i].replacement, 512, steps[i]);
        ASSERT_EQ(outcome, TReferenceOutcome::TooLarge) << trace << ": refused, but it ends";
    }
    // The generator must reach every outcome and both rules often, or the comparison is weak.
    EXPECT_GT(texts, 100000);
    EXPECT_GT(tooLarge, 5000);
    EXPECT_GT(refusedWithRoom, 2000);
    EXPECT_GT(onceEachPairs, 10000);
    std::printf("[          ] %d texts, %d over capacity (%d also with more room), %d once-each "
                "pairs\n",
                texts, tooLarge, refusedWithRoom, onceEachPairs);
}

} // namespace
