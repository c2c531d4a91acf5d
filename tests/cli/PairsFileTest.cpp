// Pair files: the rows of a run kept in a UTF-8 text file, one row a line (--pairs FILE).

#include "cli/PairsFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The boxes' texts in one string, row by row: "[search>replacement]", "[]" for an empty row.
std::string Describe(const TBoxTexts& boxes)
{
    // Describe pads the boxes with empty strings up to 2 * MaxPairs, so every parse shows at least
    // that many rows and an empty file reads as "[][][][][]"; a longer result is kept whole, as
    // the seven rows of the case past the fifth show.
    std::string text;
    // Boxes come in pairs, the search text at an even index and its replacement right after it;
    // with an odd count the division below would drop the last box unseen.
    EXPECT_EQ(boxes.size() % 2, 0u);
    std::vector<std::string> shown = boxes;
    shown.resize(std::max<std::size_t>(shown.size(), 2 * MaxPairs));
    for (std::size_t row = 0; row < shown.size() / 2; ++row) {
        // A row with both texts empty shows as "[]" rather than "[>]", while a half row keeps its
        // ">", as in "[>only a replacement]".
        if (shown[2 * row].empty() && shown[2 * row + 1].empty())
            text += "[]";
        else
            text += "[" + shown[2 * row] + ">" + shown[2 * row + 1] + "]";
    }
    return text;
}

} // namespace

TEST(PairsFile, RowsEscapesAndComments)
{
    struct Case {
        const char* What;
        std::string Text;
        std::string Rows; // or the error, after "error: "
    };
    const Case cases[] = {
        {"an empty file", "", "[][][][][]"},
        {"one row, no line break at the end", "old\tnew", "[old>new][][][][]"},
        {"every escape, and a row of each kind",
         "# the rows of the Monday batch\n"
         "Copyright 2003\tCopyright 2026\n"
         "\n"
         "a\\tb\tc\\\\d\n"
         "\\#FF0000\t#00FF00\n"
         "お知らせ\tご案内\n",
         "[Copyright 2003>Copyright 2026][][a\tb>c\\d][#FF0000>#00FF00][お知らせ>ご案内]"},
        {"a text made of escapes alone", "\\\\\t\\t", "[\\>\t][][][][]"},
        {"half a row, as a box left empty", "\tonly a replacement\nonly a search\t\n",
         "[>only a replacement][only a search>][][][]"},
        {"spaces are text", " \t \n", "[ > ][][][][]"},
        {"CR LF line breaks and a byte order mark", "\xEF\xBB\xBFx\ty\r\n\r\nz\tw\r\n",
         "[x>y][][z>w][][]"},
        {"comments anywhere, not rows", "#1\na\tb\n#2\n# 3\tx\nc\td\n", "[a>b][c>d][][][]"},
        {"empty lines after the fifth row", "1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n\n\n#\n",
         "[1>1][2>2][3>3][4>4][5>5]"},
        {"no tab", "ok\tfine\nold new\n",
         "error: line 2: no tab between the search text and the replacement"},
        {"two tabs", "a\tb\tc\n",
         "error: line 1: more than one tab (a tab inside a text is "
         "written \\t)"},
        {"an unknown escape", "\n\nC:\\new\tD:\n",
         "error: line 3: unknown escape \\n (\\t, \\\\ and \\# are known)"},
        {"an unknown escape of a character of several bytes", "\\お\tx\n",
         "error: line 1: unknown escape \\お (\\t, \\\\ and \\# are known)"},
        {"a backslash at the end of the search text", "a\\\tb\n",
         "error: line 1: a backslash ends a text (a backslash is written \\\\)"},
        {"a backslash at the end of the line", "a\tb\\\n",
         "error: line 1: a backslash ends a text (a backslash is written \\\\)"},
        {"rows past the fifth, an empty one among them",
         "1\t1\n2\t2\n3\t3\n4\t4\n#\n5\t5\n\n6\t6\n", "[1>1][2>2][3>3][4>4][5>5][][6>6]"},
        {"an error on a line past the fifth row", "1\t1\n2\t2\n3\t3\n4\t4\n5\t5\n6\t6\n7 7\n",
         "error: line 7: no tab between the search text and the replacement"},
        {"not UTF-8", "ok\tfine\n\x82\xA8\t\x82\xA9\n", "error: line 2: not valid UTF-8"},
        {"a comment that is not UTF-8 either", "# \xFF\n", "error: line 1: not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string rows;
        try {
            // A thrown EPairsFileError becomes "error: " and its message, so one string compares
            // both outcomes and a result of the wrong kind fails the same EXPECT_EQ.
            rows = Describe(ParsePairsFile(c.Text));
        } catch (const EPairsFileError& error) {
            rows = std::string("error: ") + error.what();
        }
        EXPECT_EQ(rows, c.Rows);
    }
}

TEST(PairsFile, ReadFromItsFile)
{
    TTempDir dir;
    WriteBytes(dir / "rows.txt", "a\tb\n");
    WriteBytes(dir / "bad.txt", "a\tb\n\nc\n");
    EXPECT_EQ(Describe(ReadPairsFile(dir / "rows.txt", "rows.txt")), "[a>b][][][][]");
    // As large as a pair file may be, a row and a comment; one byte more is refused unread.
    const std::string largest = "a\tb\n#" + std::string(MaxPairsFileSize - 6, 'x') + "\n";
    // The largest file is 4 bytes of row, 1 of "#", MaxPairsFileSize - 6 of "x" and 1 line break:
    // MaxPairsFileSize bytes exactly, while large.txt adds one more.
    WriteBytes(dir / "largest.txt", largest);
    EXPECT_EQ(Describe(ReadPairsFile(dir / "largest.txt", "largest.txt")), "[a>b][][][][]");
    WriteBytes(dir / "large.txt", largest + "\n");
    struct Case {
        std::string Path;
        std::string Shown;
        std::string Error;
    };
    // The second field is the name each message starts with, not the path: the folder is shown as
    // "a folder". After "cannot read it: " comes the system's error text, and /dev/zero, which is
    // no regular file, is refused as such.
    const Case cases[] = {
        {dir / "bad.txt", "bad.txt",
         "bad.txt: line 3: no tab between the search text and the replacement"},
        {dir / "missing.txt", "missing.txt",
         "missing.txt: cannot read it: No such file or directory"},
        {dir.Path().string(), "a folder", "a folder: cannot read it: Is a directory"},
        {dir / "large.txt", "large.txt",
         "large.txt: larger than 1 MiB, the most a pair file may be"},
        {"/dev/zero", "/dev/zero", "/dev/zero: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        try {
            ReadPairsFile(c.Path, c.Shown);
            // Reached only when ReadPairsFile returns instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const EPairsFileError& error) {
            EXPECT_EQ(error.what(), c.Error);
        }
    }
}
