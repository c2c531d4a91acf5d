/*
 * Tests how the form gathers search and replacement pairs from its edit boxes and applies them to
 * a loaded document, under the Shift-JIS system code page. SetUp sets the code page, writes one
 * page, moves into the temporary folder and builds the form. TearDown undoes these steps in
 * reverse order and restores UTF-8. Type picks a box by row and side. Convert loads bytes into
 * Memo1 and applies whatever pairs CollectPairs stored last, so tests collect first and convert
 * after.
 */
#include "BoxWatcher.h"
#include "CodePage.h"
#include "FormAccess.h"
#include "TestFiles.h"
#include "Typing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Pairs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
        // The scan needs one page to find, which is why a blocked run still reads "HTML File Count
        // : 1".
        WriteBytes(Dir / "page.htm", "page");
        Here = std::make_unique<TChdir>(Dir.Path());
        // The form is built only after the change of folder, so it lists the page written above.
        Form = std::make_unique<TForm1>();
    }
    void TearDown() override
    {
        // The form goes before the folder change is undone, in the reverse of SetUp.
        Form.reset();
        Here.reset();
        SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    }

    // One box of a row (side 0 the search text, 1 the replacement), typed into as a user does.
    void Type(int row, int side, const QString& text)
    {
        // Boxes come in pairs per row: row 4 side 1 is index 2*3+1 = 7, and row 1 side 0 is index
        // 0.
        TypeInto(Form->EditBoxes()[static_cast<std::size_t>(2 * (row - 1) + side)], text);
    }

    // The document as the run would convert it: loaded from bytes, pairs applied.
    std::string Convert(const std::string& bytes)
    {
        WriteBytes(Dir / "doc.txt", bytes);
        Form->Memo1.LoadDocument("doc.txt");
        TForm1Access::ApplyPairs(*Form);
        return Form->Memo1.DocumentText();
    }

    TTempDir Dir;
    std::unique_ptr<TChdir> Here;
    std::unique_ptr<TForm1> Form;
};

} // namespace

TEST_F(Pairs, CompleteRowsAreStoredWithoutGapsAndAppliedBottomUp)
{
    Type(1, 0, "only search");
    Type(2, 0, "y");
    Type(2, 1, "z");
    Type(3, 1, "only replacement");
    Type(4, 0, "x");
    Type(4, 1, "y");
    TForm1Access::CollectPairs(*Form);
    EXPECT_EQ(TForm1Access::PairCount(*Form), 2);
    const auto& texts = TForm1Access::PairTexts(*Form);
    // Rows 1 and 3 lack a side and are dropped. Rows 2 and 4 pack into the first four entries, and
    // the rest of the ten stay empty.
    EXPECT_EQ(std::vector<AnsiString>(texts.begin(), texts.end()),
              (std::vector<AnsiString>{"y", "z", "x", "y", "", "", "", "", "", ""}));
    // Row 4 goes first: 'x' becomes 'y', which row 2 then makes 'z'.
    EXPECT_EQ(Convert("x"), "z\r\n");
    // Row 4 first turns "xy" into "yy", then row 2 makes it "zz"; the loaded text ends with CRLF.
    EXPECT_EQ(Convert("xy"), "zz\r\n");
}

TEST_F(Pairs, TextsAreTakenExactlyAsTheBoxesHoldThem)
{
    struct Case {
        const char* What;
        QString Search, Replacement;
        std::string Document, Converted;
    };
    const Case cases[] = {
        {"a single space is a text", " ", "_", "a b  d", "a_b__d\r\n"},
        {"a leading space belongs to the text", " a", "X", "ab a", "abX\r\n"},
        {"case counts", "abc", "x", "abcABC", "xABC\r\n"},
        {"Japanese becomes its Shift-JIS bytes", QString::fromUtf8("日本"), "JP",
         "\x93\xFA\x96\x7B\x8C\xEA", "JP\x8C\xEA\r\n"},
        {"a byte pair across characters", "A", "B", "\x83\x41", "\x83\x42\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case gets a fresh form so boxes typed in an earlier case cannot add pairs.
        Form = std::make_unique<TForm1>();
        Type(1, 0, c.Search);
        Type(1, 1, c.Replacement);
        TForm1Access::CollectPairs(*Form);
        ASSERT_EQ(TForm1Access::PairCount(*Form), 1);
        EXPECT_EQ(Convert(c.Document), c.Converted);
    }
}

TEST_F(Pairs, ACharacterTheCodePageCannotHoldStopsTheRunBeforeAnyFile)
{
    struct Case {
        int Row, Side;
        const char* Message;
    };
    const Case cases[] = {
        {2, 0,
         "Row 2, search text (Edit3): it holds a character that code page 932 cannot "
         "hold."},
        {5, 1,
         "Row 5, replacement text (Edit10): it holds a character that code page 932 "
         "cannot hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        Form = std::make_unique<TForm1>();
        Form->show();
        Type(1, 0, "page");
        Type(1, 1, "book");
        // The other side gets plain ASCII, so the row is complete and only the chosen box fails.
        // Box names count from Edit1, so row 2 side 0 is index 2, Edit3, and row 5 side 1 is index
        // 9, Edit10.
        Type(c.Row, 0, c.Side == 0 ? QString::fromUtf8("x😀") : QString("x"));
        Type(c.Row, 1, c.Side == 1 ? QString::fromUtf8("한") : QString("y"));
        TBoxWatcher watcher;
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        ASSERT_EQ(watcher.Seen().size(), 1u);
        EXPECT_EQ(watcher.Seen()[0].Text, c.Message);
        // Nothing was written, the count is unchanged, the button stays off, the cursor is
        // restored and Memo1 keeps its initial text.
        EXPECT_FALSE(std::filesystem::exists(Dir / "NewFile"));
        EXPECT_EQ(Form->Label6->text().toStdString(), "HTML File Count : 1");
        EXPECT_FALSE(Form->Button1->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Form->Memo1.DocumentText(), "Memo1");
    }
}
