// The rows as the boxes hold them becoming the pairs of a run, and the pairs applied to a page.

#include "run/Pairs.h"
#include "conversion/DocumentBuffer.h"
#include "conversion/PageConverter.h"
#include "conversion/PageSource.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

namespace {

class Pairs : public ::testing::Test {
protected:
    void SetUp() override { SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS")); }
    void TearDown() override { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }

    // One box of a row (side 0 the search text, 1 the replacement), as UTF-8.
    void Put(int row, int side, const std::string& text)
    {
        const auto box = static_cast<std::size_t>(2 * (row - 1) + side);
        if (Boxes.size() <= box)
            Boxes.resize(box / 2 * 2 + 2);
        Boxes[box] = text;
    }

    std::int32_t Collect() { return CollectPairs(Boxes, SystemCodePage(), Texts, Rows); }

    // The page as the run converts it: its line breaks made CR LF, the collected pairs applied,
    // one CR LF more.
    std::string Convert(const std::string& bytes)
    {
        const TPageConverter converter(ReplacePairs(Texts, PairCount),
                                       SystemCodePage().LeadByteSet(),
                                       TDocumentBuffer::DefaultCapacity);
        TTextSource source(bytes);
        TPageStorage storage;
        return converter.Convert(source, storage).Text;
    }

    TBoxTexts Boxes = TBoxTexts(2 * MaxPairs);
    TPairTexts Texts;
    TPairRows Rows;
    std::int32_t PairCount = 0;
};

} // namespace

TEST_F(Pairs, CompleteRowsAreStoredWithoutGapsAndAppliedBottomUp)
{
    Put(1, 0, "only search");
    Put(2, 0, "y");
    Put(2, 1, "z");
    Put(3, 1, "only replacement");
    Put(4, 0, "x");
    Put(4, 1, "y");
    PairCount = Collect();
    EXPECT_EQ(PairCount, 2);
    EXPECT_EQ(std::vector<AnsiString>(Texts.begin(), Texts.end()),
              (std::vector<AnsiString>{"y", "z", "x", "y"}));
    EXPECT_EQ(Rows[0], 2);
    EXPECT_EQ(Rows[1], 4);
    // Row 4 goes first: 'x' becomes 'y', which row 2 then makes 'z'.
    EXPECT_EQ(Convert("x"), "z\r\n");
    EXPECT_EQ(Convert("xy"), "zz\r\n");
}

// --batch takes any number of rows under the same rule; the window shows five and says what it
// leaves out of a pair file.
TEST_F(Pairs, RowsPastTheWindowsFive)
{
    for (int row = 2; row <= 5; ++row) {
        Put(row, 0, "q" + std::to_string(row));
        Put(row, 1, "r");
    }
    Put(1, 0, "c");
    Put(1, 1, "d");
    Put(6, 0, "only search");
    Put(7, 0, "b");
    Put(7, 1, "c");
    Put(8, 0, "a");
    Put(8, 1, "b");
    EXPECT_EQ(RowsPastWindowText(Boxes, "rows.txt"),
              "rows.txt holds 8 rows, and the window has 5: rows 6 to 8 are left out (--batch "
              "takes them all)");
    PairCount = Collect();
    EXPECT_EQ(PairCount, 7);
    EXPECT_EQ(Rows, (TPairRows{1, 2, 3, 4, 5, 7, 8}));
    // Row 8 goes first, then row 7 on its result, and row 1 last.
    EXPECT_EQ(Convert("a q3"), "d r\r\n");
    // Rows past the fifth that hold nothing leave nothing out.
    Boxes.resize(2 * 6);
    Put(6, 0, "");
    EXPECT_EQ(RowsPastWindowText(Boxes, "rows.txt"), "");
}

TEST_F(Pairs, TextsAreTakenExactlyAsTheBoxesHoldThem)
{
    struct Case {
        const char* What;
        std::string Search, Replacement;
        std::string Document, Converted;
    };
    const Case cases[] = {
        {"a single space is a text", " ", "_", "a b  d", "a_b__d\r\n"},
        {"a leading space belongs to the text", " a", "X", "ab a", "abX\r\n"},
        {"case counts", "abc", "x", "abcABC", "xABC\r\n"},
        {"Japanese becomes its Shift-JIS bytes", "日本", "JP", "\x93\xFA\x96\x7B\x8C\xEA",
         "JP\x8C\xEA\r\n"},
        {"a byte pair across characters", "A", "B", "\x83\x41", "\x83\x42\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Boxes.assign(2 * MaxPairs, {});
        Put(1, 0, c.Search);
        Put(1, 1, c.Replacement);
        PairCount = Collect();
        ASSERT_EQ(PairCount, 1);
        EXPECT_EQ(Convert(c.Document), c.Converted);
    }
}

TEST_F(Pairs, ACharacterTheCodePageCannotHoldNamesTheRowAndTheBox)
{
    struct Case {
        int Row, Side;
        const char* Message;
    };
    const Case cases[] = {
        {2, 0,
         "Row 2, search text (Edit3): it holds a character that code page 932 cannot "
         "hold"},
        {5, 1,
         "Row 5, replacement text (Edit10): it holds a character that code page 932 "
         "cannot hold"},
        // A row of --batch past the window's five has no box to name.
        {7, 1, "Row 7, replacement text: it holds a character that code page 932 cannot hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        Boxes.assign(2 * MaxPairs, {});
        Put(1, 0, "page");
        Put(1, 1, "book");
        Put(c.Row, 0, c.Side == 0 ? "x😀" : "x");
        Put(c.Row, 1, c.Side == 1 ? "한" : "y");
        EXPECT_EQ(MessageOf<EConvertError>([&] { Collect(); }), c.Message);
    }
}
