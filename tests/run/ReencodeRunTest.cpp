// --to: a run that moves each output into another code page. What is moved is checked by
// decoding: the output read in the target code page says what the page read in its own code page
// says with the rows applied, each character the target lacks written as a numeric reference.

#include "conversion/RowByRow.h"
#include "platform/CodePage.h"
#include "platform/Reencode.h"
#include "run/CharsetNote.h"
#include "support/Hex.h"
#include "support/RunFolder.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TCodePage Cp(const char* name)
{
    return *TCodePage::FromName(name);
}

std::string Sjis(const char* utf8)
{
    return *Cp("932").FromUtf8(utf8);
}

// Each "&#N;" as the character N, as a browser reads the text: the references the move wrote
// and any the page held become alike.
std::string Expanded(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t end = i + 2;
        while (end < utf8.size() && end < i + 10 && utf8[end] >= '0' && utf8[end] <= '9')
            ++end;
        if (utf8.compare(i, 2, "&#") != 0 || end == i + 2 || end >= utf8.size() ||
            utf8[end] != ';') {
            out += utf8[i++];
            continue;
        }
        const unsigned long point = std::stoul(utf8.substr(i + 2, end - i - 2));
        AppendUtf8(out, static_cast<char32_t>(point));
        i = end + 1;
    }
    return out;
}

// Characters of many scripts and the markup around them, as UTF-8: a page in a code page is made
// of those the code page holds (both ways).
const char* const Pieces[] = {
    "a",
    "Z",
    "0",
    "7",
    " ",
    "<p>",
    "</p>",
    "ab",
    "\n",
    "\r\n",
    "\r",
    "&amp;",
    "&#",
    ";",
    "\t",
    "é",
    "ü",
    "ß",
    "€",
    "×",
    "あ",
    "漢",
    "字",
    "ｱ",
    "～",
    "①",
    "㈱",
    "￥",
    "\\",
    "~",
    "한",
    "简",
    "體",
    "Ж",
    "😀",
    "\xC2\xA0",
    "—",
    "\"",
    "=",
    "<",
    ">",
    "\x7F",
    "ü",
    "ä",
    "Ω",
    "ア",
    "\xEF\xBB\xBF",
};

// A page in `codePage` that declares itself by `label`: its bytes, and the same as UTF-8.
std::pair<std::string, std::string> RandomPage(const TCodePage& codePage, const std::string& label,
                                               std::mt19937& random, std::size_t pieces)
{
    std::vector<std::pair<std::string, std::string>> held; // bytes, UTF-8
    for (const char* piece : Pieces) {
        const std::optional<AnsiString> bytes = codePage.FromUtf8(piece);
        if (bytes && codePage.ToUtf8(*bytes) == std::string(piece))
            held.emplace_back(*bytes, piece);
    }
    const std::string head = "<html><head><meta charset=\"" + label + "\"><title>t</title>\n";
    std::pair<std::string, std::string> page{head, head};
    std::uniform_int_distribution<std::size_t> pick(0, held.size() - 1);
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto& [bytes, utf8] = held[pick(random)];
        page.first += bytes;
        page.second += utf8;
    }
    return page;
}

// Rows of bytes that never are the second byte of a character, so that no match cuts one in any
// code page: each page is valid after them.
const TRows Rows = {{"<p>", "<P>"}, {"0", "zero"}};

// What an output must say, read in the target: the page in its own code page with the ASCII
// `rows` applied, its declaration naming the target.
std::string ExpectedText(const std::string& bytes, const TCodePage& codePage,
                         const std::string& label, const TCodePage& target, const TRows& rows)
{
    std::vector<TReplacePair> pairs;
    for (const auto& [search, replacement] : rows)
        pairs.emplace_back(search, replacement);
    const AnsiString converted =
        ConvertRowByRow(bytes, pairs, codePage.LeadByteSet(), std::size_t{1} << 30);
    std::string text = *codePage.ToUtf8(converted);
    const std::string declared = "charset=\"" + label + "\"";
    text.replace(text.find(declared), declared.size(), "charset=\"" + DeclaredName(target) + "\"");
    return Expanded(text);
}

// The text an output says in the target, or a failure where it is not valid there.
std::string OutputText(const std::string& output, const TCodePage& target)
{
    const std::optional<std::string> text = target.ToUtf8(output);
    EXPECT_TRUE(text) << "not valid in " << target.IconvName();
    return text ? Expanded(*text) : std::string();
}

struct TNamedCodePage {
    const char* Name;
    const char* Label; // as pages declare it
};

// Every code page the program takes a page in, and some single-byte ones.
const TNamedCodePage SourceCodePages[] = {
    {"932", "Shift_JIS"},
    {"euc-jp", "EUC-JP"},
    {"utf-8", "utf-8"},
    {"cp1252", "windows-1252"},
    {"936", "GBK"},
    {"949", "EUC-KR"},
    {"950", "Big5"},
    {"euc-tw", "EUC-TW"},
    {"iso-8859-15", "ISO-8859-15"},
    {"koi8-r", "KOI8-R"},
};

} // namespace

// Where a page names its charset, as a browser's pre-scan finds it, is what a move renames; the
// same words anywhere else stay.
TEST(CharsetDeclarations, TheDeclarationsAMoveRenames)
{
    struct Case {
        const char* What;
        std::string Page;
        std::string Moved; // from 932 into UTF-8
    };
    const Case cases[] = {
        {"meta charset", "<meta charset=\"Shift_JIS\">" + Sjis("表"), "<meta charset=\"UTF-8\">表"},
        {"meta charset without quotes", "<META CHARSET=sjis>x", "<META CHARSET=UTF-8>x"},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"},
        {"http-equiv, the charset quoted in the content",
         "<meta content='text/html;charset=\"Shift_JIS\"' http-equiv=content-type>",
         "<meta content='text/html;charset=\"UTF-8\"' http-equiv=content-type>"},
        {"content without http-equiv is no declaration",
         "<meta content=\"text/html; charset=Shift_JIS\">",
         "<meta content=\"text/html; charset=Shift_JIS\">"},
        {"the XML declaration", "<?xml version=\"1.0\" encoding='Shift_JIS'?>\r\n<p>",
         "<?xml version=\"1.0\" encoding='UTF-8'?>\r\n<p>"},
        {"the XML declaration and a meta: both",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><html><meta charset=\"Shift_JIS\">",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html><meta charset=\"UTF-8\">"},
        {"inside a comment: untouched, the one after it renamed",
         "<!-- <meta charset=\"Shift_JIS\"> --><meta charset=\"Shift_JIS\">",
         "<!-- <meta charset=\"Shift_JIS\"> --><meta charset=\"UTF-8\">"},
        {"inside another tag's value: untouched",
         "<a title='<meta charset=Shift_JIS>'>" + Sjis("表") + "</a>",
         "<a title='<meta charset=Shift_JIS>'>表</a>"},
        {"only the first meta a browser takes", "<meta charset=sjis><meta charset=sjis>",
         "<meta charset=UTF-8><meta charset=sjis>"},
        {"none at all", Sjis("お知らせ") + "\r\n", "お知らせ\r\n"},
        {"past the bytes a browser looks at", std::string(1100, ' ') + "<meta charset=sjis>",
         std::string(1100, ' ') + "<meta charset=sjis>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TReencoded moved =
            Reencode(c.Page, Cp("932"), Cp("utf-8"), CharsetDeclarations(c.Page));
        EXPECT_EQ(moved.InvalidAt, NoInvalidByte);
        EXPECT_EQ(moved.Text, c.Moved);
        // What the program reads the moved page as: its new code page, or nothing, as before.
        EXPECT_EQ(DeclaredCharset(moved.Text).empty(), DeclaredCharset(c.Page).empty());
        if (!DeclaredCharset(c.Page).empty()) {
            EXPECT_EQ(DeclaredCharset(moved.Text), "UTF-8");
        }
    }
}

class ReencodeRun : public ::testing::Test, public TRunFolder {};

// Random pages in every code page the program takes, each declaring it, moved by the run into
// each target: read back in the target, every output says what its page said, rows applied.
TEST(ReencodeRunRoundTrip, RandomPagesInEveryCodePage)
{
    std::mt19937 random(20261213);
    for (const TNamedCodePage& source : SourceCodePages) {
        const TCodePage from = Cp(source.Name);
        TRunFolder run;
        std::map<std::string, std::string> pages;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "p" + std::to_string(i) + ".htm";
            pages[name] = RandomPage(from, source.Label, random, 1500).first;
            run.Page(name, pages[name]);
        }
        for (const char* targetName : {"utf-8", "932", "euc-jp", "cp1252"}) {
            SCOPED_TRACE(std::string(source.Name) + " into " + targetName);
            const TCodePage target = Cp(targetName);
            run.Target = target;
            const TRunOutcome outcome =
                run.RunPages(Rows, TDocumentBuffer::DefaultCapacity, false, true);
            ASSERT_EQ(outcome.Error, "");
            ASSERT_EQ(outcome.Done.size(), pages.size());
            const TTree outputs = run.Outputs();
            for (const TPageReport& page : outcome.Done) {
                SCOPED_TRACE(page.Name);
                EXPECT_TRUE(Cp(page.CodePage.c_str()).IsCalled(source.Label)) << page.CodePage;
                const std::string output = outputs.at(page.Name).substr(5); // "file "
                EXPECT_EQ(page.BytesOut, output.size());
                EXPECT_EQ(OutputText(output, target),
                          ExpectedText(pages.at(page.Name), from, source.Label, target, Rows));
            }
        }
    }
}

// The example pages (Shift-JIS without a declaration, Shift-JIS declared, UTF-8) into UTF-8, each
// read in its own code page.
TEST_F(ReencodeRun, TheExamplePagesIntoUtf8)
{
    const std::filesystem::path examples = WORDMILL_EXAMPLES_DIR;
    for (const auto& e : std::filesystem::directory_iterator(examples))
        std::filesystem::copy_file(e.path(), std::filesystem::path(Work) / e.path().filename());
    Target = Cp("utf-8");
    const TRunOutcome outcome = RunPages({{"Copyright 2003", "Copyright 2026"}},
                                         TDocumentBuffer::DefaultCapacity, false, true);
    EXPECT_EQ(outcome.Error, "");
    const std::vector<TReplacePair> pairs = {{"Copyright 2003", "Copyright 2026"}};
    const TTree outputs = Outputs();
    ASSERT_EQ(outputs.size(), 3u);
    for (const TPageReport& page : outcome.Done) {
        SCOPED_TRACE(page.Name);
        const TCodePage from = Cp(page.CodePage.c_str());
        std::string expected = *from.ToUtf8(
            ConvertRowByRow(ReadBytes(At(page.Name)), pairs, from.LeadByteSet(), 1 << 30));
        if (const auto at = expected.find("charset=\"Shift_JIS\""); at != std::string::npos)
            expected.replace(at, 19, "charset=\"UTF-8\"");
        EXPECT_EQ(outputs.at(page.Name), "file " + expected);
    }
    EXPECT_NE(outputs.at("prices.htm").find("<meta charset=\"UTF-8\">"), std::string::npos);
    EXPECT_NE(outputs.at("oshirase.htm").find("株式会社サンプルのお知らせ"), std::string::npos);
}

// Dense pages go ahead of the run on threads of their own: moved all the same, and the first
// page that is not valid ends the run there, converted ahead or not, with the pages before it
// written and none after.
TEST(ReencodeRunAhead, PagesConvertedAheadAreMovedAndChecked)
{
    auto dense = [](int page, bool broken) {
        std::string bytes = "<meta charset=\"shift_jis\">\n";
        for (int line = 0; bytes.size() < 20000; ++line) {
            bytes += "ab" + Sjis("表") + "ab" + std::to_string(page * 1000 + line) + "\n";
            if (broken && line == 300)
                bytes += "\x82\n";
        }
        return bytes;
    };
    // A replacement every few bytes, so that the run converts pages ahead.
    const TRows denseRows = {{"ab", "xyz"}};
    struct Case {
        const char* What;
        int Broken; // the page that is not valid, -1 for none
        std::string Error;
        std::size_t Written;
    };
    const std::string brokenAt = std::to_string(dense(3, true).find("\x82\n"));
    const std::string brokenAt9 = std::to_string(dense(9, true).find("\x82\n"));
    const Case cases[] = {
        {"every page valid", -1, "", 12},
        {"one converted ahead that is not", 3,
         "p03.htm: not valid in code page 932 (CP932) at byte offset " + brokenAt +
             "; it cannot be moved into code page 65001 (UTF-8), nothing written for it",
         8},
        {"one the run converts that is not", 9,
         "p09.htm: not valid in code page 932 (CP932) at byte offset " + brokenAt9 +
             "; it cannot be moved into code page 65001 (UTF-8), nothing written for it",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        for (int page = 0; page < 12; ++page)
            run.Page("p" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".htm",
                     dense(page, page == c.Broken));
        run.Target = Cp("utf-8");
        const TRunOutcome outcome =
            run.RunPages(denseRows, TDocumentBuffer::DefaultCapacity, false, true);
        EXPECT_EQ(outcome.Error, c.Error);
        ASSERT_EQ(outcome.Done.size(), c.Written);
        const TTree outputs = run.Outputs();
        EXPECT_EQ(outputs.size(), c.Written);
        for (const TPageReport& page : outcome.Done) {
            SCOPED_TRACE(page.Name);
            const int number = std::stoi(page.Name.substr(1, 2));
            EXPECT_EQ(
                OutputText(outputs.at(page.Name).substr(5), Cp("utf-8")),
                ExpectedText(dense(number, false), Cp("932"), "shift_jis", Cp("utf-8"), denseRows));
        }
    }
}

// A page that is not valid in its own code page is named with the offset of its first bad byte
// in its own file (line breaks and rows move those of the output); where the page is valid and a
// row's match cut a character, the output is what is not valid, and the message says so.
TEST_F(ReencodeRun, APageThatIsNotValidEndsTheRunThere)
{
    struct Case {
        const char* What;
        TRows Rows;
        std::string Middle; // the second page, between two valid ones
        std::string Error;
    };
    const Case cases[] = {
        {"a lead byte without its second byte, after line breaks made CR LF",
         {{"a", "bb"}},
         "a\na\na\x82\n",
         "b.htm: not valid in code page 932 (CP932) at byte offset 5; it cannot be moved into "
         "code page 65001 (UTF-8), nothing written for it"},
        {"a row that cuts a character",
         {{"\\", "/"}},
         "a\n" + Sjis("表"),
         "b.htm: its output is not valid in code page 932 (CP932) at byte offset 3, where a "
         "row's match cut a two-byte character; it cannot be moved into code page 65001 (UTF-8), "
         "nothing written for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        SetSystemCodePage(Cp("932"));
        run.Pages({{"a.htm", "a"}, {"b.htm", c.Middle}, {"c.htm", "a\\"}});
        run.Target = Cp("utf-8");
        const TRunOutcome outcome = run.RunPages(c.Rows);
        EXPECT_EQ(outcome.Error, c.Error);
        ASSERT_EQ(outcome.Done.size(), 1u);
        EXPECT_EQ(run.Outputs().count("b.htm"), 0u);
        EXPECT_EQ(run.Outputs().count("a.htm"), 0u);
    }
}

// The capacity holds for what a page becomes: a page that fits in its code page and grows past
// the capacity when moved is refused, and nothing is written for it.
TEST_F(ReencodeRun, AMovedPagePastTheCapacity)
{
    SetSystemCodePage(Cp("932"));
    Page("a.htm", Sjis("表表表表表表表表"));
    Target = Cp("cp1252");
    const TRunOutcome outcome = RunPages({{"x", "y"}}, 40);
    EXPECT_EQ(outcome.Error, Messages::MemoTooLarge);
    EXPECT_EQ(Outputs(), TTree{});
}
