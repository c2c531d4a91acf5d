// The code page a page is read in: the locale's codeset, what the page says of itself (a byte
// order mark, a declaration, or nothing but its content) and --code-page together decide it.
// Each case is one page in a run of the rows a user types (UTF-8), as the window and --batch make
// it (MakeBatchRun); what decides is seen in the report's code page, the notes and the bytes.

#include "platform/CodePage.h"
#include "run/CharsetNote.h"
#include "run/RunNotes.h"
#include "support/RunFolder.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

// Long enough for the detector to be sure of its code page.
const std::string Japanese = "当店は二〇〇三年から営業しています。お知らせ：年末年始の営業時間に"
                             "ついてご案内いたします。ご来店をお待ちしております。";
const std::string JapaneseReplaced = "当店は二〇〇三年から営業しています。ニュース：年末年始の営業"
                                     "時間についてご案内いたします。ご来店をお待ちしております。";
const TRows Rows = {{"お知らせ", "ニュース"}, {"2003", "2026"}};

// The code page the program has before a run, set as main() sets it: from the locale named
// (InitSystemCodePage), then --code-page over it. A legacy codeset is installed as the locale
// would give it, since no test may need a Shift-JIS locale installed. Put back afterwards.
class TProgramCodePage {
public:
    TProgramCodePage(const std::string& locale, const char* codePageOption)
    {
        if (const char* before = std::getenv("LC_ALL"))
            FLocaleBefore = before;
        if (locale == "C" || locale == "C.UTF-8") {
            setenv("LC_ALL", locale.c_str(), 1);
            EXPECT_EQ(InitSystemCodePage(), "");
        } else {
            SetSystemCodePage(TCodePage::FromCodeset(locale));
        }
        if (codePageOption && std::string(codePageOption) != "auto")
            SetSystemCodePage(*TCodePage::FromName(codePageOption));
    }
    ~TProgramCodePage()
    {
        if (FLocaleBefore)
            setenv("LC_ALL", FLocaleBefore->c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_CTYPE, "C");
        SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    }
    TProgramCodePage(const TProgramCodePage&) = delete;
    TProgramCodePage& operator=(const TProgramCodePage&) = delete;

private:
    std::optional<std::string> FLocaleBefore;
};

const std::string Stateful = "is stateful: its escape or shift bytes change what the bytes after "
                             "them mean, so its pages cannot be converted byte for byte";

} // namespace

TEST(PageCodePage, ChosenByLocaleDeclarationContentAndOption)
{
    struct Case {
        const char* What;
        const char* Locale;    // C.UTF-8 or C (read as main reads it), or a legacy codeset
        const char* CodePage;  // --code-page: none, a code page, or auto
        std::string Mark;      // bytes before the page's text: a byte order mark
        std::string Head;      // ASCII, before the body
        const char* WrittenIn; // the codeset of the page's text
        bool JapaneseBody;     // else an ASCII one
        const char* Chosen;    // the report's code page: the page's own or the run's one
        bool JapaneseMatched;  // whether row 1 (Japanese) replaced; row 2 (ASCII) always does
        std::vector<std::string> Notes;
        std::string Error;
    };
    const std::string guessed932 = "p.htm: declares no charset; converted in code page 932 "
                                   "(CP932), detected from its content";
    const std::string guessedEuc =
        "p.htm: declares no charset; converted in code page EUC-JP, detected from its content";
    const std::string otherEuc932 = "p.htm: declares charset EUC-JP, but the code page in use is "
                                    "932 (CP932); converted byte for byte all the same";
    const Case cases[] = {
        // A UTF-8 locale, no --code-page: each page in its own.
        {"a UTF-8 byte order mark goes before a declaration",
         "C.UTF-8",
         nullptr,
         "\xEF\xBB\xBF",
         "<meta charset=Shift_JIS>",
         "UTF-8",
         true,
         "65001",
         true,
         {},
         ""},
        {"<meta charset>",
         "C.UTF-8",
         nullptr,
         "",
         "<meta charset=\"Shift_JIS\">",
         "CP932",
         true,
         "932",
         true,
         {},
         ""},
        {"http-equiv",
         "C.UTF-8",
         nullptr,
         "",
         "<META HTTP-EQUIV=Content-Type CONTENT=\"text/html; charset=EUC-JP\">",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {},
         ""},
        {"http-equiv without content-type is no declaration",
         "C.UTF-8",
         nullptr,
         "",
         "<meta http-equiv=refresh content=\"0; charset=EUC-JP\">",
         "CP932",
         true,
         "932",
         true,
         {guessed932},
         ""},
        {"the XML declaration",
         "C.UTF-8",
         nullptr,
         "",
         "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {},
         ""},
        {"a <meta> after the XML declaration goes first",
         "C.UTF-8",
         nullptr,
         "",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><meta charset=EUC-JP>",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {},
         ""},
        {"a declaration inside a comment is none: the content tells",
         "C.UTF-8",
         nullptr,
         "",
         "<!-- if 1 > 0: <meta charset=\"EUC-JP\"> -->",
         "CP932",
         true,
         "932",
         true,
         {guessed932},
         ""},
        {"a <meta> inside another tag's attribute is none",
         "C.UTF-8",
         nullptr,
         "",
         "<img alt='<meta charset=EUC-JP>'>",
         "CP932",
         true,
         "932",
         true,
         {guessed932},
         ""},
        {"a declaration behind a comment still counts",
         "C.UTF-8",
         nullptr,
         "",
         "<!-- x --><meta charset=\"EUC-JP\">",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {},
         ""},
        {"no declaration: Shift-JIS",
         "C.UTF-8",
         nullptr,
         "",
         "",
         "CP932",
         true,
         "932",
         true,
         {guessed932},
         ""},
        {"no declaration: EUC-JP",
         "C.UTF-8",
         nullptr,
         "",
         "",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {guessedEuc},
         ""},
        {"no declaration: UTF-8, the locale's, is not noted",
         "C.UTF-8",
         nullptr,
         "",
         "",
         "UTF-8",
         true,
         "65001",
         true,
         {},
         ""},
        {"no declaration: ASCII",
         "C.UTF-8",
         nullptr,
         "",
         "",
         "UTF-8",
         false,
         "65001",
         false,
         {},
         ""},
        {"the C locale is taken as UTF-8",
         "C",
         nullptr,
         "",
         "",
         "CP932",
         true,
         "932",
         true,
         {guessed932},
         ""},
        {"a stateful declaration falls back to the locale's",
         "C.UTF-8",
         nullptr,
         "",
         "<meta charset=ISO-2022-JP>",
         "UTF-8",
         true,
         "65001",
         true,
         {"p.htm: declares charset ISO-2022-JP, which " + Stateful +
          "; converted in code page 65001 (UTF-8) byte for byte all the same"},
         ""},
        {"a declared name with a // suffix falls back",
         "C.UTF-8",
         nullptr,
         "",
         "<meta charset=\"ISO-8859-1//TRANSLIT\">",
         "UTF-8",
         false,
         "65001",
         false,
         {"p.htm: declares charset ISO-8859-1//TRANSLIT, which has a \"//\" suffix, which would "
          "let iconv put stand-ins for what it cannot convert, or drop it; converted in code page "
          "65001 (UTF-8) byte for byte all the same"},
         ""},
        {"a UTF-16 byte order mark ends the run",
         "C.UTF-8",
         nullptr,
         "\xFF\xFE",
         "",
         "UTF-16LE",
         false,
         "",
         false,
         {},
         "p.htm: its byte order mark makes it a UTF-16LE page, which wordmill cannot convert byte "
         "for byte"},
        // A legacy locale: the one code page, as ever.
        {"legacy: Shift-JIS", "SHIFT_JIS", nullptr, "", "", "CP932", true, "932", true, {}, ""},
        {"legacy: a page that declares EUC-JP",
         "SHIFT_JIS",
         nullptr,
         "",
         "<meta charset=EUC-JP>",
         "EUC-JP",
         true,
         "932",
         false,
         {otherEuc932},
         ""},
        {"legacy: UTF-8", "SHIFT_JIS", nullptr, "", "", "UTF-8", true, "932", false, {}, ""},
        {"legacy: a UTF-16 page is converted byte for byte as ever",
         "SHIFT_JIS",
         nullptr,
         "\xFF\xFE",
         "",
         "UTF-16LE",
         false,
         "932",
         false,
         {},
         ""},
        // --code-page.
        {"--code-page 932 holds for every page",
         "C.UTF-8",
         "932",
         "",
         "<meta charset=EUC-JP>",
         "EUC-JP",
         true,
         "932",
         false,
         {otherEuc932},
         ""},
        {"--code-page euc-jp", "C.UTF-8", "euc-jp", "", "", "EUC-JP", true, "EUC-JP", true, {}, ""},
        {"--code-page auto under a legacy locale: the content tells",
         "SHIFT_JIS",
         "auto",
         "",
         "",
         "EUC-JP",
         true,
         "EUC-JP",
         true,
         {guessedEuc},
         ""},
        {"--code-page auto under a legacy locale: its own code page is not noted",
         "SHIFT_JIS",
         "auto",
         "",
         "",
         "CP932",
         true,
         "932",
         true,
         {},
         ""},
        {"--code-page auto under a UTF-8 locale",
         "C.UTF-8",
         "auto",
         "",
         "<meta charset=\"shift_jis\">",
         "CP932",
         true,
         "932",
         true,
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder folder;
        const TProgramCodePage program(c.Locale, c.CodePage);
        const TCodePage writtenIn = TCodePage::FromCodeset(c.WrittenIn);
        const std::string body = c.JapaneseBody ? Japanese : std::string("Notice");
        folder.Page("p.htm", c.Mark + *writtenIn.FromUtf8(c.Head + "<p>" + body + " 2003</p>\n"));
        const TRunOutcome outcome =
            folder.RunPages(Rows, TDocumentBuffer::DefaultCapacity, false,
                            c.CodePage && std::string(c.CodePage) == "auto");
        EXPECT_EQ(outcome.Error, c.Error);
        EXPECT_EQ(outcome.Notes, c.Notes);
        if (!c.Error.empty()) {
            EXPECT_EQ(folder.Outputs(), TTree{});
            continue;
        }
        ASSERT_EQ(outcome.Done.size(), 1u);
        EXPECT_EQ(outcome.Done[0].CodePage, c.Chosen);
        const std::string replaced = c.JapaneseBody && c.JapaneseMatched ? JapaneseReplaced : body;
        EXPECT_EQ(outcome.Done[0].Replacements[0], c.JapaneseMatched ? 1u : 0u);
        EXPECT_EQ(outcome.Done[0].Replacements[1], c.Mark == "\xFF\xFE" ? 0u : 1u);
        if (c.Mark == "\xFF\xFE")
            continue;
        EXPECT_EQ(folder.Outputs(),
                  Files({{"p.htm", c.Mark + *writtenIn.FromUtf8(c.Head + "<p>" + replaced +
                                                                " 2026</p>\r\n\r\n")}}));
    }
}

// EUC-JP's characters are counted as the two-byte model reads them: a match that begins on a
// second byte cuts one, and the three bytes of an SS3 (0x8F) character do not throw the count
// of the characters after them out of step.
TEST(PageCodePage, EucJpCutsCounted)
{
    const TCodePage euc = *TCodePage::FromName("EUC-JP");
    // The character whose two bytes are the second byte of あ and the first of い.
    const std::string across = *euc.ToUtf8("\xA2\xA4");
    struct Case {
        const char* What;
        std::string Page;
        std::size_t Replacements;
        std::size_t Cuts;
    };
    const Case cases[] = {
        {"across two characters", "\xA4\xA2\xA4\xA4", 1, 1},
        {"after an SS3 character", "\x8F\xB0\xA1\xA4\xA2\xA4\xA4", 1, 1},
        {"after a half-width katakana", "\x8E\xB1\xA2\xA4", 1, 0},
        {"a whole character", "\xA4\xA2\xA2\xA4", 1, 0},
        {"a line break after a character stays a break", "\xA2\xA4\n\xA2\xA4", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder folder;
        const TProgramCodePage program("C.UTF-8", "euc-jp");
        folder.Page("p.htm", c.Page);
        const TRunOutcome outcome = folder.RunPages({{across, "x"}});
        EXPECT_EQ(outcome.Error, "");
        ASSERT_EQ(outcome.Done.size(), 1u);
        EXPECT_EQ(outcome.Done[0].Replacements[0], c.Replacements);
        EXPECT_EQ(outcome.Done[0].Cuts[0], c.Cuts);
    }
}

// Past the first five, the notes of pages that declare no charset are counted apart from those
// of pages that declare one the run does not convert in: each count says what became of them.
TEST(PageCodePage, NotesOfUndeclaredPagesCountedApart)
{
    SetSystemCodePage(TCodePage::FromCodeset("UTF-8"));
    const TCodePage sjis = *TCodePage::FromName("932");
    const TCodePage utf8 = TCodePage::FromCodeset("UTF-8");
    struct Case {
        const char* What;
        std::vector<std::string> Notes;
        std::string Said;
    };
    const std::string guessed = GuessedCodePageNote("g.htm", sjis);
    const std::string unsure = UnsureCodePageNote("u.htm", utf8);
    const std::string unknown = UnknownCharsetNote("x.htm", "x-none", utf8);
    auto shown = [](const std::vector<std::string>& notes) {
        std::string said;
        for (std::size_t i = 0; i < 5 && i < notes.size(); ++i)
            said += "wordmill: " + notes[i] + "\n";
        return said;
    };
    const std::vector<std::string> five(5, guessed);
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = five;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"five", five, shown(five)},
        {"one more that declares none", with({unsure}),
         shown(five) + "wordmill: 1 more page declares no charset; converted in the code page "
                       "detected from its content, or the locale's\n"},
        {"of both kinds", with({guessed, unknown, unsure}),
         shown(five) + "wordmill: 2 more pages declare no charset; converted in the code page "
                       "detected from their content, or the locale's\n"
                       "wordmill: 1 more page declares another charset; converted byte for byte "
                       "all the same\n"},
    };
    EXPECT_EQ(guessed, "g.htm: declares no charset; converted in code page 932 (CP932), detected "
                       "from its content");
    EXPECT_EQ(unsure, "u.htm: declares no charset, and its content does not tell its code page; "
                      "converted in code page 65001 (UTF-8), the locale's");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::ostringstream err;
        {
            TRunNotes notes(err);
            for (const std::string& note : c.Notes)
                notes.PageNote(note);
        }
        EXPECT_EQ(err.str(), c.Said);
    }
}

// The pre-scan on what old pages hold, and on pages cut short anywhere: the declaration it finds,
// or none.
TEST(PageCodePage, DeclarationFoundAsTheBrowserPreScanFindsIt)
{
    struct Case {
        const char* What;
        std::string Page;
        std::string Declared;
    };
    const std::string filler(1000, 'x');
    const Case cases[] = {
        {"attribute names in any case, values kept as written", "<META CharSet=Shift_JIS>",
         "Shift_JIS"},
        {"single quotes, spaces around =", "<meta charset = 'euc-jp'>", "euc-jp"},
        {"a slash before the attributes", "<meta/charset='EUC-JP'/>", "EUC-JP"},
        // As a browser reads it: "EUC-JP/", which names no code page.
        {"a slash after an unquoted value is part of it", "<meta charset=EUC-JP/>", "EUC-JP/"},
        {"content before http-equiv",
         "<meta content='text/html;charset=EUC-JP' http-equiv=Content-Type>", "EUC-JP"},
        {"the first charset attribute counts", "<meta charset=EUC-JP charset=Shift_JIS>", "EUC-JP"},
        {"a <meta> with no charset is passed over", "<meta name=a><meta charset=EUC-JP>", "EUC-JP"},
        {"UTF-16 named in ASCII is UTF-8", "<meta charset=utf-16le>", "UTF-8"},
        {"<!--> ends where it begins", "<!--><meta charset=EUC-JP>", "EUC-JP"},
        {"an end tag's attributes are passed over", "</p title='<meta charset=x'><meta charset=y>",
         "y"},
        {"a comment that never ends", "<!-- <meta charset=EUC-JP>", ""},
        {"cut inside the tag", "<meta charset=\"EUC-JP", ""},
        {"cut after =", "<meta charset=", ""},
        {"cut after <meta", "<meta", ""},
        {"<metadata> is no <meta>", "<metadata charset=EUC-JP>", ""},
        {"an XML declaration not at the start", " <?xml version='1.0' encoding='EUC-JP'?>", ""},
        {"an XML encoding with a space in it", "<?xml encoding=\"EUC JP\"?>", ""},
        {"a declaration in the first 1024 bytes", "<p>" + filler + "<meta charset=EUC-JP>",
         "EUC-JP"},
        {"a declaration past the first 1024 bytes", "<p>" + filler + "xxxxx<meta charset=EUC-JP>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(DeclaredCharset(c.Page), c.Declared);
    }
}
