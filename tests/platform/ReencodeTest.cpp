/*
 * Tests Reencode, which moves a page's bytes from one code page into another and puts the target's
 * declared name in place of each given charset declaration, along with DeclaredName and
 * KeepsAscii. Pages are built from UTF-8 text through TCodePage conversions, and each case checks
 * the resulting text and InvalidAt. A character the target lacks becomes a decimal character
 * reference, and a leading byte order mark is kept only when the target is UTF-8. An invalid page
 * gives empty text and the offset of its first invalid byte in the input. Random pages check that
 * reading agrees with TCodePage::ToUtf8.
 */
#include "platform/Reencode.h"

#include "platform/CodePage.h"
#include "support/Hex.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// The name must resolve: FromName's result is dereferenced directly.
TCodePage Cp(const char* name)
{
    return *TCodePage::FromName(name);
}

// Shift-JIS bytes for UTF-8 text through code page 932; the text must be convertible, as the
// result is dereferenced directly.
std::string Sjis(const char* utf8)
{
    return *Cp("932").FromUtf8(utf8);
}

} // namespace

TEST(Reencode, TheSameCharactersInTheOtherCodePage)
{
    struct Case {
        const char* What;
        std::string Bytes;
        const char* From;
        const char* To;
        // Byte offset and length, in the input, of each charset name to replace; in the case with
        // two declarations, Shift_JIS starts at 16 and runs 9 bytes, and sjis starts at 42 and
        // runs 4.
        std::vector<TCharsetSpan> Declarations;
        std::string Expected;
    };
    const std::string euro = "\xE2\x82\xAC"; // €, which 932 lacks and 1252 has at 0x80
    // References are decimal code points: the euro, U+20AC, is written as &#8364;.
    const Case cases[] = {
        {"Shift-JIS into UTF-8, line breaks as they are",
         "<p>" + Sjis("価格表") + "</p>\r\n",
         "932",
         "utf-8",
         {},
         "<p>価格表</p>\r\n"},
        {"EUC-JP into Shift-JIS",
         *Cp("euc-jp").FromUtf8("お知らせ\r\n"),
         "euc-jp",
         "932",
         {},
         Sjis("お知らせ\r\n")},
        {"a character 932 lacks becomes a reference",
         "a" + euro + "b",
         "utf-8",
         "932",
         {},
         "a&#8364;b"},
        {"the same character has its place in 1252",
         "a" + euro + "b",
         "utf-8",
         "cp1252",
         {},
         "a\x80"
         "b"},
        {"Japanese into 1252: a reference each, beside what 1252 holds",
         Sjis("あa×漢ｱ"),
         "932",
         "cp1252",
         {},
         "&#12354;a\xD7&#28450;&#65393;"},
        {"a character iconv would write as another: U+2014 read back as U+2015",
         "\xE2\x80\x94|\xE2\x80\x95",
         "utf-8",
         "932",
         {},
         "&#8212;|\x81\x5C"},
        {"a character beyond the first plane",
         "\xF0\x9F\x98\x80!",
         "utf-8",
         "euc-jp",
         {},
         "&#128512;!"},
        {"zero bytes stay", std::string("a\0b", 3), "932", "utf-8", {}, std::string("a\0b", 3)},
        {"a UTF-8 page's byte order mark stays where it goes into UTF-8",
         "\xEF\xBB\xBF"
         "abc",
         "utf-8",
         "utf-8",
         {},
         "\xEF\xBB\xBF"
         "abc"},
        {"and is left out where it does not",
         "\xEF\xBB\xBF"
         "abc",
         "utf-8",
         "932",
         {},
         "abc"},
        {"a zero-width no-break space inside the text is a character",
         "a\xEF\xBB\xBF"
         "b",
         "utf-8",
         "932",
         {},
         "a&#65279;b"},
        {"each declaration names the target, whatever its length",
         "<?xml encoding=\"Shift_JIS\"?><meta charset=sjis>" + Sjis("あ"),
         "932",
         "utf-8",
         {{16, 9}, {42, 4}},
         "<?xml encoding=\"UTF-8\"?><meta charset=UTF-8>あ"},
        {"a declaration behind a byte order mark left out",
         "\xEF\xBB\xBF<meta charset=utf-8>",
         "utf-8",
         "cp1252",
         {{17, 5}},
         "<meta charset=windows-1252>"},
        {"into its own code page: checked, and renamed",
         "<meta charset=x-sjis>" + Sjis("表"),
         "932",
         "932",
         {{14, 6}},
         "<meta charset=Shift_JIS>" + Sjis("表")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TReencoded moved = Reencode(c.Bytes, Cp(c.From), Cp(c.To), c.Declarations);
        // A valid page reports NoInvalidByte.
        EXPECT_EQ(moved.InvalidAt, NoInvalidByte);
        EXPECT_EQ(moved.Text, c.Expected) << Hex(moved.Text);
    }
}

TEST(Reencode, APageNotValidInItsCodePageIsNotMoved)
{
    struct Case {
        const char* What;
        std::string Bytes;
        const char* From;
        const char* To;
        std::vector<TCharsetSpan> Declarations;
        std::size_t InvalidAt;
    };
    // Offsets are of the first invalid byte: in ab, then a two-byte character, then 0x82, the
    // trailing lead byte is at 2 + 2 = 4.
    const Case cases[] = {
        {"a lead byte before a byte that is no second byte", "ab\x82 z", "932", "utf-8", {}, 2},
        {"a lead byte at the end", "ab" + Sjis("表") + "\x82", "932", "utf-8", {}, 4},
        {"a byte 932 leaves unused", "abc\xA0", "932", "utf-8", {}, 3},
        {"a UTF-8 sequence cut short", "abc\xE3\x81", "utf-8", "932", {}, 3},
        {"a surrogate written as UTF-8", "a\xED\xA0\x80", "utf-8", "utf-8", {}, 1},
        {"an overlong form", "ab\xC0\xAF", "utf-8", "cp1252", {}, 2},
        {"EUC-JP's second byte missing", "x\xA4y", "euc-jp", "utf-8", {}, 1},
        {"after a renamed declaration, counted in the page",
         "<meta charset=sjis>ab\x82",
         "932",
         "utf-8",
         {{14, 4}},
         21},
        {"before one", "\x82<meta charset=sjis>", "932", "utf-8", {{15, 4}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TReencoded moved = Reencode(c.Bytes, Cp(c.From), Cp(c.To), c.Declarations);
        EXPECT_EQ(moved.InvalidAt, c.InvalidAt);
        EXPECT_EQ(moved.Text, "");
    }
}

// Pages are read into UTF-8 by a table made from iconv where their characters take one or two
// bytes, and by iconv itself otherwise: either way as iconv reads them (TCodePage::ToUtf8), the
// same bytes where they are valid, and where they are not, the first character that is not.
TEST(Reencode, ReadAsIconvReadsEveryCodePage)
{
    // A fixed seed makes any failing page repeat from one run to the next.
    std::mt19937 random(20261213);
    for (const char* name :
         {"932", "936", "949", "950", "euc-jp", "euc-tw", "cp1252", "koi8-r", "iso-8859-15"}) {
        SCOPED_TRACE(name);
        const TCodePage codePage = Cp(name);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> ascii(0x20, 0x7E);
        for (int round = 0; round < 2000; ++round) {
            // Mostly ASCII, as pages are, with a few bytes of every value.
            std::string bytes(static_cast<std::size_t>(round % 40), '\0');
            for (char& c : bytes)
                c = static_cast<char>(random() % 4 == 0 ? byte(random) : ascii(random));
            const TReencoded moved = Reencode(bytes, codePage, Cp("utf-8"));
            if (moved.InvalidAt == NoInvalidByte) {
                // A valid page must read exactly as ToUtf8 reads it.
                ASSERT_EQ(codePage.ToUtf8(bytes), moved.Text) << Hex(bytes);
                continue;
            }
            // What comes before the first bad character reads whole, and it does not.
            ASSERT_LT(moved.InvalidAt, bytes.size()) << Hex(bytes);
            EXPECT_TRUE(codePage.ToUtf8(bytes.substr(0, moved.InvalidAt))) << Hex(bytes);
            for (std::size_t length = 1; length <= 4; ++length)
                EXPECT_FALSE(codePage.ToUtf8(bytes.substr(moved.InvalidAt, length)) &&
                             moved.InvalidAt + length <= bytes.size())
                    << Hex(bytes) << " at " << moved.InvalidAt << " length " << length;
        }
    }
}

// A page that declares its new code page must be read back in it, by a browser and by the
// program itself.
TEST(Reencode, DeclaredNamesAreTakenBackAsTheirCodePage)
{
    struct Case {
        const char* Name;
        const char* Declared;
    };
    const Case cases[] = {
        {"932", "Shift_JIS"},       {"936", "GBK"},
        {"949", "EUC-KR"},          {"950", "Big5"},
        {"utf-8", "UTF-8"},         {"euc-jp", "EUC-JP"},
        {"cp1252", "windows-1252"}, {"iso-8859-15", "ISO-8859-15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCodePage codePage = Cp(c.Name);
        // The name written into a declaration must be found again by FromName and recognized by
        // the same code page's IsCalled.
        EXPECT_EQ(DeclaredName(codePage), c.Declared);
        ASSERT_TRUE(TCodePage::FromName(DeclaredName(codePage)));
        EXPECT_TRUE(codePage.IsCalled(DeclaredName(codePage)));
    }
}

TEST(Reencode, OnlyCodePagesThatKeepAsciiCanBeMovedInto)
{
    // KeepsAscii holds for single-byte and multibyte pages alike, UTF-8 among them.
    for (const char* name : {"932", "936", "949", "950", "utf-8", "euc-jp", "cp1252", "koi8-r"})
        EXPECT_TRUE(KeepsAscii(Cp(name))) << name;
    // EBCDIC: "<" is 0x4C and LF is 0x25 there.
    EXPECT_FALSE(KeepsAscii(Cp("IBM037")));
}
