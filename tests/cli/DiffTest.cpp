// What --diff shows: the line diff held against the longest common subsequence worked out
// plainly, the lines cut as the conversion reads breaks, and the unified form of a page.

#include "cli/LineDiff.h"
#include "cli/PageDiff.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <span>
#include <sstream>

namespace {

// The length of the longest common subsequence, by the table every textbook fills.
std::size_t CommonLength(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b)
{
    std::vector<std::vector<std::size_t>> table(a.size() + 1,
                                                std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            table[i][j] =
                a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    return table[0][0];
}

// Checks that `changes` make `before` and `after`, the removals between two kept lines before
// the additions, and returns how many lines they keep.
std::size_t KeptIfTrue(std::span<const std::string_view> before,
                       std::span<const std::string_view> after,
                       const std::vector<TLineChange>& changes)
{
    std::vector<std::string_view> madeBefore, madeAfter;
    std::size_t i = 0, j = 0, kept = 0;
    TLineChange previous = TLineChange::Kept;
    for (const TLineChange change : changes) {
        if (change == TLineChange::Kept) {
            if (i >= before.size() || j >= after.size() || before[i] != after[j]) {
                ADD_FAILURE() << "a kept line that is not on both sides, at " << i << ", " << j;
                return kept;
            }
            madeBefore.push_back(before[i++]);
            madeAfter.push_back(after[j++]);
            ++kept;
        } else if (change == TLineChange::Removed) {
            EXPECT_NE(previous, TLineChange::Added) << "a removal after an addition";
            if (i >= before.size()) {
                ADD_FAILURE() << "a removal past the end";
                return kept;
            }
            madeBefore.push_back(before[i++]);
        } else {
            if (j >= after.size()) {
                ADD_FAILURE() << "an addition past the end";
                return kept;
            }
            madeAfter.push_back(after[j++]);
        }
        previous = change;
    }
    EXPECT_TRUE(std::equal(madeBefore.begin(), madeBefore.end(), before.begin(), before.end()));
    EXPECT_TRUE(std::equal(madeAfter.begin(), madeAfter.end(), after.begin(), after.end()));
    return kept;
}

} // namespace

TEST(LineDiff, AShortestScriptThatMakesOneFromTheOther)
{
    std::mt19937 random(19);
    const std::string_view words[] = {"a", "b", "c", "d"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string_view> before(random() % 25), after(random() % 25);
        // Few words make long common runs; more make few.
        const std::size_t kinds = 1 + random() % 4;
        for (auto& line : before)
            line = words[random() % kinds];
        for (auto& line : after)
            line = words[random() % kinds];
        SCOPED_TRACE(round);
        const std::vector<TLineChange> changes = DiffLines(before, after);
        std::vector<std::string_view> madeBefore, madeAfter;
        std::size_t i = 0, j = 0, kept = 0;
        TLineChange previous = TLineChange::Kept;
        for (const TLineChange change : changes) {
            if (change == TLineChange::Kept) {
                ASSERT_LT(i, before.size());
                ASSERT_LT(j, after.size());
                ASSERT_EQ(before[i], after[j]);
                madeBefore.push_back(before[i++]);
                madeAfter.push_back(after[j++]);
                ++kept;
            } else if (change == TLineChange::Removed) {
                ASSERT_NE(previous, TLineChange::Added) << "a removal after an addition";
                ASSERT_LT(i, before.size());
                madeBefore.push_back(before[i++]);
            } else {
                ASSERT_LT(j, after.size());
                madeAfter.push_back(after[j++]);
            }
            previous = change;
        }
        EXPECT_EQ(madeBefore, before);
        EXPECT_EQ(madeAfter, after);
        EXPECT_EQ(kept, CommonLength(before, after));
    }
}

TEST(LineDiff, PastTheCostLimitEveryChangeIsTrue)
{
    // Lines a side alone holds set aside, and regions cut where the search got furthest: the
    // script still makes one from the other, removals first, only not always the shortest.
    std::mt19937 random(7);
    const std::string_view words[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string_view> before(random() % 60), after(random() % 60);
        const std::size_t kinds = 1 + random() % 8;
        for (auto& line : before)
            line = words[random() % kinds];
        for (auto& line : after)
            line = words[random() % kinds];
        const std::size_t limit = 1 + random() % 4;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", limit " << limit);
        KeptIfTrue(before, after, DiffLines(before, after, limit));
        // Within the limit it changes nothing.
        EXPECT_EQ(DiffLines(before, after),
                  DiffLines(before, after, std::numeric_limits<std::size_t>::max()));
    }
}

TEST(LineDiff, PagesOfThousandsOfLinesPastTheLimit)
{
    // Every second line changed: past the limit the changed lines are set aside, and what is
    // left is kept whole, as the shortest script keeps it. Then the lines in another order,
    // none set aside: cut where the search got furthest, still true.
    std::vector<std::string> a, b;
    for (int i = 0; i < 20000; ++i) {
        a.push_back("line " + std::to_string(i));
        b.push_back(i % 2 ? "LINE " + std::to_string(i) : a.back());
    }
    const std::vector<std::string_view> before(a.begin(), a.end()), after(b.begin(), b.end());
    const std::vector<TLineChange> every = DiffLines(before, after);
    EXPECT_EQ(KeptIfTrue(before, after, every), 10000u);
    for (std::size_t k = 0; k < every.size(); ++k) {
        const TLineChange expected = k % 3 == 0   ? TLineChange::Kept
                                     : k % 3 == 1 ? TLineChange::Removed
                                                  : TLineChange::Added;
        ASSERT_EQ(every[k], expected) << k;
    }
    std::vector<std::string_view> shuffled = before;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    KeptIfTrue(before, shuffled, DiffLines(before, shuffled));
}

TEST(LineDiff, PagesOfThousandsOfLines)
{
    // Every line changed, and one line changed among many: both shortest, both quick.
    std::vector<std::string> a, b;
    for (int i = 0; i < 4000; ++i) {
        a.push_back("line " + std::to_string(i));
        b.push_back("LINE " + std::to_string(i));
    }
    const std::vector<std::string_view> before(a.begin(), a.end()), after(b.begin(), b.end());
    const std::vector<TLineChange> all = DiffLines(before, after);
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(std::count(all.begin(), all.end(), TLineChange::Kept), 0);
    std::vector<std::string_view> one = before;
    one[2000] = "changed";
    const std::vector<TLineChange> single = DiffLines(before, one);
    EXPECT_EQ(std::count(single.begin(), single.end(), TLineChange::Kept), 3999);
    EXPECT_EQ(single[2000], TLineChange::Removed);
    EXPECT_EQ(single[2001], TLineChange::Added);
}

TEST(PageDiff, LinesAreCutWhereTheConversionReadsBreaks)
{
    const TCodePage sjis = TCodePage::FromCodeset("CP932");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    struct Case {
        const TCodePage& Page;
        std::string Text;
        std::vector<std::string_view> Lines;
    };
    const Case cases[] = {
        {utf8, "", {}},
        {utf8, "a", {"a"}},
        {utf8, "a\n", {"a"}},
        {utf8, "a\r\nb\rc\n\rd", {"a", "b", "c", "", "d"}},
        {utf8, "\n\n", {"", ""}},
        // A lead byte takes the byte after it along, a CR or LF too, read from the start.
        {sjis, "\x82\nx\n\x82\x82\r\n", {"\x82\nx", "\x82\x82"}},
        {utf8, "\x82\nx", {"\x82", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SplitLines(c.Text, c.Page.LeadByteSet()), c.Lines);
    }
}

TEST(PageDiff, UnifiedFormOfAPage)
{
    const TCodePage sjis = TCodePage::FromCodeset("CP932");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    auto lines = [](int from, int to, const std::string& breaks) {
        std::string text;
        for (int i = from; i <= to; ++i)
            text += std::to_string(i) + breaks;
        return text;
    };
    struct Case {
        const char* What;
        const TCodePage& Page;
        std::string Source;
        std::string Output; // as the conversion makes it: CR LF, and one more at the end
        std::string Shown;
        std::size_t LineBudget = TPageDiff::LineBudget;
    };
    const Case cases[] = {
        {"no line but its breaks changes", utf8, "a\nb\rc", "a\r\nb\r\nc\r\n",
         "Only line breaks change: p.htm\n"},
        {"a page already in CR LF", utf8, "a\r\n", "a\r\n\r\n", "Only line breaks change: p.htm\n"},
        {"an empty page", utf8, "", "\r\n", "Only line breaks change: p.htm\n"},
        {"one line among many, with three lines of context", utf8, lines(1, 9, "\n"),
         lines(1, 4, "\r\n") + "five\r\n" + lines(6, 9, "\r\n") + "\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"the first and the only line", utf8, "old", "new\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1 +1 @@\n-old\n+new\n"},
        {"changes six lines apart share a hunk", utf8, lines(1, 9, "\n"),
         "one\r\n" + lines(2, 7, "\r\n") + "eight\r\n9\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,9 +1,9 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n"
         "+eight\n 9\n"},
        {"changes seven lines apart have a hunk each", utf8, lines(1, 9, "\n"),
         "one\r\n" + lines(2, 8, "\r\n") + "nine\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n"
         " 6\n 7\n 8\n-9\n+nine\n"},
        {"a line taken out and one put in", utf8, "a\nb\nc\n", "a\r\nc\r\nd\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,3 +1,3 @@\n a\n-b\n c\n+d\n"},
        {"a replacement that breaks a line", utf8, "ab", "a\nb\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1 +1,2 @@\n-ab\n+a\n+b\n"},
        {"everything taken out", utf8, "a\nb", "\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"decoded from the page's code page; what does not decode shown by its bytes", sjis,
         "<p>\x82\xA8\x92m\x82\xE7\x82\xB9</p>\n\x95\\\n",
         "<p>\x82\xB2\x88\xC4\x93\xE0</p>\r\n\x95/\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,2 +1,2 @@\n-<p>お知らせ</p>\n-表\n+<p>ご案内</p>\n"
         "+\\x95/\n"},
        // Past its budget of lines a page is one hunk, every line removed and every line added,
        // with no table of its lines held; a page whose lines are all kept is still named in
        // one line.
        {"past the budget: no line but its breaks changes", utf8, "a\nb\rc", "a\r\nb\r\nc\r\n",
         "Only line breaks change: p.htm\n", 3},
        {"past the budget: one line of three changes", utf8, "a\nb\nc", "a\r\nB\r\nc\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,3 +1,3 @@\n-a\n-b\n-c\n+a\n+B\n+c\n", 3},
        {"past the budget: a line put in", utf8, "a\nb\nc\n", "a\r\nb\r\nc\r\nd\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,3 +1,4 @@\n-a\n-b\n-c\n+a\n+b\n+c\n+d\n", 3},
        {"past the budget: everything taken out", utf8, "a\nb\nc", "\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,3 +0,0 @@\n-a\n-b\n-c\n", 3},
        // A lead byte takes the LF after it along, as the conversion reads it: three lines a side.
        {"past the budget: lines cut by the page's lead bytes", sjis, "\x82\nb\nc\nd",
         "\x82\nb\r\nc\r\nD\r\n\r\n",
         "--- p.htm\n+++ NewFile/p.htm\n@@ -1,3 +1,3 "
         "@@\n-\\x82\\x0Ab\n-c\n-d\n+\\x82\\x0Ab\n+c\n+D\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::ostringstream out;
        TPageDiff(out, false, c.LineBudget).Show("p.htm", c.Source, c.Output, c.Page);
        EXPECT_EQ(out.str(), c.Shown);
    }
}

TEST(PageDiff, ColoursForATerminal)
{
    std::ostringstream out;
    TPageDiff(out, true).Show("p.htm", "a\nold\n", "a\r\nnew\r\n\r\n",
                              TCodePage::FromCodeset("UTF-8"));
    EXPECT_EQ(out.str(), "\x1b[1m--- p.htm\n+++ NewFile/p.htm\x1b[m\n"
                         "\x1b[36m@@ -1,2 +1,2 @@\x1b[m\n"
                         " a\n"
                         "\x1b[31m-old\x1b[m\n"
                         "\x1b[32m+new\x1b[m\n");
}
