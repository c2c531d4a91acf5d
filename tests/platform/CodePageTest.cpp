#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> Members(const TLeadByteSet& set)
{
    std::vector<int> out;
    for (int b = 0; b < 256; ++b)
        if (set[b])
            out.push_back(b);
    return out;
}

std::vector<int> Range(int low, int high)
{
    std::vector<int> out;
    for (int b = low; b <= high; ++b)
        out.push_back(b);
    return out;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LeadByteSet, FollowsTheRangeRule)
{
    struct Case {
        const char* What;
        TLeadByteRanges Ranges;
        std::vector<int> Expected;
    };
    const Case cases[] = {
        {"code page 932", {0x81, 0x9F, 0xE0, 0xFC}, Join(Range(0x81, 0x9F), Range(0xE0, 0xFC))},
        {"high below low adds nothing", {0x90, 0x80, 0xE0, 0xE1}, {0xE0, 0xE1}},
        {"a single value", {0xA0, 0xA0}, {0xA0}},
        {"the first zero pair ends the list", {0x81, 0x82, 0, 0, 0xE0, 0xE1}, {0x81, 0x82}},
        {"a zero low alone does not end it", {0, 0x02, 0xF0, 0xF0}, {0, 1, 2, 0xF0}},
        {"all six pairs", {1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11}, {1, 3, 5, 7, 9, 11}},
        {"no pairs", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Members(MakeLeadByteSet(c.Ranges)), c.Expected);
    }
}

TEST(CodePage, FromCodesetNames)
{
    struct Case {
        const char* Codeset;
        int Number;
        bool DoubleByte;
        std::size_t LeadBytes;
    };
    const Case cases[] = {
        {"SHIFT_JIS", 932, true, 31 + 29}, {"sjis", 932, true, 60},
        {"WINDOWS-31J", 932, true, 60},    {"CP932", 932, true, 60},
        {"MS_KANJI", 932, true, 60},       {"GBK", 936, true, 126},
        {"EUC-KR", 949, true, 126},        {"BIG5-HKSCS", 950, true, 126},
        {"UTF-8", 65001, false, 0},        {"ANSI_X3.4-1968", 65001, false, 0},
        {"ISO-8859-1", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Codeset);
        const TCodePage cp = TCodePage::FromCodeset(c.Codeset);
        EXPECT_EQ(cp.Number(), c.Number);
        EXPECT_EQ(cp.DoubleByte(), c.DoubleByte);
        EXPECT_EQ(Members(cp.LeadByteSet()).size(), c.LeadBytes);
    }
}

TEST(CodePage, ConvertsJapaneseToCp932AndBack)
{
    const TCodePage cp = TCodePage::FromCodeset("SHIFT_JIS");
    const auto bytes = cp.FromUtf8("日本語のテキスト abc");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67 abc");
    EXPECT_EQ(cp.ToDisplay(*bytes), "日本語のテキスト abc");
}

TEST(CodePage, RefusesWhatCp932CannotHold)
{
    const TCodePage cp = TCodePage::FromCodeset("CP932");
    for (const char* text : {"😀", "abc한", "é", "x\xE2\x82\xAC"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(cp.FromUtf8(text).has_value());
    }
}

TEST(CodePage, DisplayNeverFails)
{
    const TCodePage sjis = TCodePage::FromCodeset("CP932");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    const TCodePage latin1 = TCodePage::FromCodeset("ISO-8859-1");
    const TCodePage big5 = TCodePage::FromCodeset("BIG5");
    struct Case {
        const TCodePage& Page;
        std::string Bytes;
        std::string Shown;
    };
    const Case cases[] = {
        {sjis, "a\x82", "a\xEF\xBF\xBD"}, // a lead byte cut off at the end
        {sjis,
         "\xFF"
         "b",
         "\xEF\xBF\xBD"
         "b"}, // a byte that begins nothing
        {sjis, "a\nb\x1B",
         "a\xE2\x90\x8A"
         "b\xE2\x90\x9B"}, // controls become their pictures
        {utf8, "\xC3(\x80", "\xEF\xBF\xBD(\xEF\xBF\xBD"},
        {utf8, std::string("a\0b", 3),
         "a\xE2\x90\x80"
         "b"},
        // Found by fuzzing: what has no picture but would still break the line, start a
        // terminal sequence or turn the writing direction shows as U+FFFD.
        {utf8, "a\xC2\x85z", "a\xEF\xBF\xBDz"},                           // NEL
        {utf8, "a\xE2\x80\xA8z", "a\xEF\xBF\xBDz"},                       // line separator
        {utf8, "a\xE2\x80\xAEmth.exe", "a\xEF\xBF\xBDmth.exe"},           // right-to-left
        {utf8, "\xE2\x81\xA6x\xE2\x81\xA9", "\xEF\xBF\xBDx\xEF\xBF\xBD"}, // isolates
        {latin1, "\x85\x9B\xE9", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
        {big5, "\x80\xA4\x40", "\xEF\xBF\xBD\xE4\xB8\x80"},
        // Beyond U+10FFFF: glibc's decoder lets it through, the display does not.
        {utf8, "\xF6\xB0\xB0\xB0h", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDh"},
        // Characters near those ranges stay as they are.
        {utf8, "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(c.Page.ToDisplay(c.Bytes), c.Shown);
    }
}

TEST(CodePage, FileMessagesNameTheFileDecoded)
{
    SetSystemCodePage(TCodePage::FromCodeset("CP932"));
    EXPECT_EQ(FormatFileMessage("ﾌｧｲﾙ %s は開けません", "\x93\xFA.htm"),
              "ﾌｧｲﾙ 日.htm は開けません");
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    EXPECT_EQ(FormatFileMessage("ﾌｧｲﾙ %s は開けません", "a%sb.htm"), "ﾌｧｲﾙ a%sb.htm は開けません");
}

TEST(CodePage, KnowsTheCharsetsPagesDeclare)
{
    struct Case {
        const char* CodePage;
        const char* Charset;
        bool Same;
    };
    const Case cases[] = {
        {"SHIFT_JIS", "Shift_JIS", true},
        {"SHIFT_JIS", "x-sjis", true},
        {"SHIFT_JIS", "windows-31j", true},
        {"SHIFT_JIS", "EUC-JP", false},
        {"SHIFT_JIS", "utf-8", false},
        {"UTF-8", "UTF-8", true},
        {"UTF-8", "utf8", true},
        {"UTF-8", "Shift_JIS", false},
        {"ISO-8859-1", "latin1", true},
        {"ISO-8859-1", "windows-1252", false},
        {"CP1252", "windows-1252", true},
        {"EUC-KR", "cp949", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.CodePage) + " / " + c.Charset);
        EXPECT_EQ(TCodePage::FromCodeset(c.CodePage).IsCalled(c.Charset), c.Same);
    }
}

TEST(CodePage, ToUtf8RefusesWhatDoesNotDecode)
{
    const TCodePage sjis = TCodePage::FromCodeset("SHIFT_JIS");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    EXPECT_EQ(sjis.ToUtf8("\x93\xFA\x96\x7B"), "日本");
    EXPECT_EQ(sjis.ToUtf8("cut\x82"), std::nullopt);
    EXPECT_EQ(utf8.ToUtf8("日本"), "日本");
    EXPECT_EQ(utf8.ToUtf8("bad\xFF"), std::nullopt);
    EXPECT_EQ(utf8.ToUtf8("\xED\xA0\x80"), std::nullopt); // a surrogate
}

TEST(CodePage, TerminalShowsEveryByte)
{
    const TCodePage sjis = TCodePage::FromCodeset("CP932");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    const TCodePage latin1 = TCodePage::FromCodeset("ISO-8859-1");
    const TCodePage uhc = TCodePage::FromCodeset("EUC-KR");
    struct Case {
        const TCodePage& Page;
        std::string Bytes;
        std::string Shown;
    };
    const Case cases[] = {
        {sjis, "\x93\xFA\x96\x7B", "日本"},
        {sjis, "a\x82", "a\\x82"}, // a lead byte cut off at the end
        {sjis,
         "\xFF"
         "b",
         "\\xFF"
         "b"},                                   // a byte that begins nothing
        {sjis, "\x82\x20", "\\x82 "},            // a lead byte whose trail byte is none
        {sjis, "t\tab\x1B[2J", "t\tab\\x1B[2J"}, // a tab stays; a terminal sequence does not start
        {sjis, "\\", "\\"},
        {uhc, "\xB0\xF8\xC1\xF6", "공지"},
        {utf8, "\xC3(\x80", "\\xC3(\\x80"},
        {utf8, std::string("a\0b\r", 4), "a\\x00b\\x0D"},
        {utf8, "a\xC2\x85z", "a\\xC2\\x85z"},                 // NEL
        {utf8, "a\xE2\x80\xAEz", "a\\xE2\\x80\\xAEz"},        // right-to-left
        {utf8, "\xF6\xB0\xB0\xB0h", "\\xF6\\xB0\\xB0\\xB0h"}, // beyond U+10FFFF
        {utf8, "\xC2\xA0é", "\xC2\xA0é"},
        {latin1, "\x85\xE9\x7F", "\\x85é\\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(c.Page.ToTerminal(c.Bytes), c.Shown);
    }
}

TEST(CodePage, TheCodePageACharsetNames)
{
    struct Case {
        const char* Charset;
        std::string ShortName; // empty: none the program converts in
    };
    const Case cases[] = {
        {"Shift_JIS", "932"},
        {"x-sjis", "932"},
        {"windows-31j", "932"},
        {"euc-kr", "949"},
        {"gb2312", "936"},
        {"GBK", "936"},
        {"big5", "950"},
        {"utf-8", "65001"},
        {"UTF8", "65001"},
        {"unicode-1-1-utf-8", "65001"},
        {"iso-8859-1", "ISO-8859-1"},
        {"windows-1252", "WINDOWS-1252"},
        {"EUC-JP", "EUC-JP"},
        {"x-euc-jp", "EUC-JP"},
        {"euc-tw", "EUC-TW"},
        {"ks_c_5601-1987", "949"},
        // A codeset with lead bytes of its own that the program does not know, and no codeset.
        {"JOHAB", ""},
        {"x-no-such-charset", ""},
        // Codesets iconv knows that no conversion byte for byte can take (TCodePage::Refused).
        {"ISO-2022-JP", ""},
        {"UTF-16", ""},
        {"IBM930", ""},
        {"iso-8859-1//TRANSLIT", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Charset);
        const std::optional<TCodePage> named = TCodePage::FromName(c.Charset);
        EXPECT_EQ(named ? named->ShortName() : "", c.ShortName);
    }
    // No byte after the first of an EUC-JP character is below 0xA1; SS3 (0x8F) stands alone in
    // the set, so that its three bytes pair up as one byte and one character of two.
    EXPECT_EQ(Members(TCodePage::FromName("EUC-JP")->LeadByteSet()),
              Join({0x8E}, Range(0xA1, 0xFE)));
    // Under a ja_JP.EUC-JP locale the code page stays as the locale names it, without lead bytes.
    EXPECT_EQ(Members(TCodePage::FromCodeset("EUC-JP").LeadByteSet()), std::vector<int>{});
}
