/*
 * Checks the command-line parser and the helpers around it, mostly through tables of cases that
 * each hold an input and the exact result or message expected. Describe turns a parsed
 * TCommandLine into one string, so one table can cover modes, flags, code pages, pairs and usage
 * errors, with a thrown EUsageError recorded as "error: " plus its message. Other tests cover how
 * a page's declared charset is found and noted, how the pairs file is read relative to the current
 * folder, when --diff colours its output, and the width of the help text. The last test reads the
 * man page's roff source and checks that its synopsis and options match UsageText.
 */
#include "cli/CommandLine.h"
#include "run/CharsetNote.h"
#include "support/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

// The parsed line in one string, so that a table can hold what each command line must give.
std::string Describe(const TCommandLine& line)
{
    // The array is indexed by the mode's integer value, so these names must stay in the same order
    // as the mode values.
    const char* modes[] = {"window", "batch", "help", "version"};
    // The mode always comes first, so a bare window run with nothing else set reads just "window".
    std::string text = modes[static_cast<int>(line.Mode)];
    if (line.DryRun)
        text += " dry-run";
    if (line.Diff)
        text += " diff";
    // Auto adds nothing, so only a colour forced by --color shows; for example "--color=never"
    // adds " color=never".
    if (line.Colour != TCommandLine::TColourWhen::Auto)
        text += line.Colour == TCommandLine::TColourWhen::Always ? " color=always" : " color=never";
    if (line.Strict)
        text += " strict";
    // A code page without a number shows 0, as in "cp=0/ISO-8859-1"; "--code-page SJIS" shows
    // "cp=932/CP932", its number and iconv name.
    if (line.CodePage)
        text += " cp=" + std::to_string(line.CodePage->Number()) + "/" + line.CodePage->IconvName();
    // This is how --code-page auto shows. The table expects cp=auto and a numbered cp never to
    // appear together, because the last --code-page given wins.
    if (line.EachPageCodePage)
        text += " cp=auto";
    if (line.Target)
        text += " to=" + std::to_string(line.Target->Number()) + "/" + line.Target->IconvName();
    // Only the file's name is shown here; its rows are read later by LoadPairsFile.
    if (!line.PairsFile.empty())
        text += " pairs=" + line.PairsFile;
    // Each pair is bracketed in the order given, so an empty search text shows as "[>c]".
    for (const auto& [search, replacement] : line.Pairs)
        text += " [" + search + ">" + replacement + "]";
    if (line.AskFolder)
        text += " ask-folder";
    if (line.Listing.Recursive)
        text += " recursive";
    // Every --pages glob is appended in the order it was given.
    for (const std::string& pattern : line.Listing.Patterns)
        text += " pages=" + pattern;
    // The folder comes last, after " in ", so a folder name that starts with "-" is still easy to
    // read.
    if (!line.Folder.empty())
        text += " in " + line.Folder;
    return text;
}

} // namespace

TEST(CommandLine, ParsesItsOwnArguments)
{
    // One row of the table: the arguments exactly as they come after the program's name, and the
    // expected result.
    struct Case {
        std::vector<std::string> Arguments;
        std::string Parsed; // or the usage error, after "error: "
    };
    // The expected strings are matched in full, so a usage message must be kept here word for word
    // when it is reworded.
    const Case cases[] = {
        {{}, "window"},
        {{"pages"}, "window in pages"},
        {{"--code-page", "932", "pages"}, "window cp=932/CP932 in pages"},
        {{"pages", "--code-page=SJIS"}, "window cp=932/CP932 in pages"},
        {{"--code-page", "Shift_JIS"}, "window cp=932/CP932"},
        {{"--code-page", "cp932"}, "window cp=932/CP932"},
        {{"--code-page", "936"}, "window cp=936/CP936"},
        {{"--code-page", "big5"}, "window cp=950/CP950"},
        {{"--code-page", "utf-8"}, "window cp=65001/UTF-8"},
        {{"--code-page", "iso-8859-1"}, "window cp=0/ISO-8859-1"},
        {{"--code-page", "CP1252"}, "window cp=0/CP1252"},
        {{"--batch", "--pair", "a", "b", "--pair", "", "c", "dir"}, "batch [a>b] [>c] in dir"},
        {{"--dry-run", "--batch", "--pair", "x", "y"}, "batch dry-run [x>y]"},
        // A search text may look like an option: --pair takes its two arguments as they are.
        {{"--batch", "--pair", "-x", "--y"}, "batch [-x>--y]"},
        {{"--", "-odd folder"}, "window in -odd folder"},
        {{"--help", "--frobnicate"}, "help"},
        {{"-h"}, "help"},
        {{"--version"}, "version"},
        {{"--batch", "--pair", "a"}, "error: --pair needs two arguments, SEARCH and REPLACEMENT"},
        {{"--batch", "--pair", "1", "1", "--pair", "2", "2", "--pair", "3", "3", "--pair", "4", "4",
          "--pair", "5", "5", "--pair", "6", "6"},
         "batch [1>1] [2>2] [3>3] [4>4] [5>5] [6>6]"},
        {{"--frobnicate"}, "error: unknown option --frobnicate"},
        // Qt's own options are the program's unknown options: Qt never sees the command line.
        {{"-qwindowtitle", "Hijacked"}, "error: unknown option -qwindowtitle"},
        {{"-reverse"}, "error: unknown option -reverse"},
        {{"-stylesheet", "evil.qss"}, "error: unknown option -stylesheet"},
        {{"-qwindowgeometry", "10x10+0+0"}, "error: unknown option -qwindowgeometry"},
        {{"--code-page", "klingon"},
         "error: unknown code page \"klingon\" (932, 936, 949, 950, euc-jp, euc-tw, utf-8, a "
         "single-byte codeset iconv knows, or auto)"},
        // A codeset with lead bytes of its own that the program does not know how to walk.
        {{"--code-page", "JOHAB"},
         "error: unknown code page \"JOHAB\" (932, 936, 949, 950, euc-jp, euc-tw, utf-8, a "
         "single-byte codeset iconv knows, or auto)"},
        {{"--code-page", "EUC-JP"}, "window cp=0/EUC-JP"},
        {{"--code-page=ujis", "--batch"}, "batch cp=0/EUC-JP"},
        {{"--code-page", "euc-tw"}, "window cp=0/EUC-TW"},
        // Names iconv knows, that would make a run match what is not there, or not match what is.
        {{"--code-page", "iso-8859-1//TRANSLIT"},
         "error: code page \"iso-8859-1//TRANSLIT\" has a \"//\" suffix, which would let iconv "
         "put stand-ins for what it cannot convert, or drop it"},
        {{"--code-page", "CP932//IGNORE"},
         "error: code page \"CP932//IGNORE\" has a \"//\" suffix, which would let iconv put "
         "stand-ins for what it cannot convert, or drop it"},
        {{"--code-page", "ISO-2022-JP"},
         "error: code page \"ISO-2022-JP\" is stateful: its escape or shift bytes change what "
         "the bytes after them mean, so its pages cannot be converted byte for byte"},
        {{"--code-page", "utf-7"},
         "error: code page \"utf-7\" is stateful: its escape or shift bytes change what the "
         "bytes after them mean, so its pages cannot be converted byte for byte"},
        {{"--code-page", "unicode-1-1-utf-7"},
         "error: code page \"unicode-1-1-utf-7\" is stateful: its escape or shift bytes change "
         "what the bytes after them mean, so its pages cannot be converted byte for byte"},
        {{"--code-page", "UTF-16"},
         "error: code page \"UTF-16\" is not ASCII-compatible: its characters are two or four "
         "bytes wide, so its pages cannot be converted byte for byte"},
        {{"--code-page", "UTF-32LE"},
         "error: code page \"UTF-32LE\" is not ASCII-compatible: its characters are two or four "
         "bytes wide, so its pages cannot be converted byte for byte"},
        // The EBCDIC double-byte code pages shift in and out of two-byte characters with SO, SI.
        {{"--code-page", "IBM930"},
         "error: code page \"IBM930\" is stateful: its escape or shift bytes change what the "
         "bytes after them mean, so its pages cannot be converted byte for byte"},
        {{"--code-page", "ibm1399"},
         "error: code page \"ibm1399\" is stateful: its escape or shift bytes change what the "
         "bytes after them mean, so its pages cannot be converted byte for byte"},
        // A single-byte EBCDIC code page has no state: it stays taken.
        {{"--code-page", "IBM037"}, "window cp=0/IBM037"},
        {{"--code-page"}, "error: --code-page needs a code page"},
        {{"one", "two"}, "error: only one FOLDER may be given (\"one\" and \"two\")"},
        {{"--pair", "a", "b"}, "error: --pair and --dry-run need --batch"},
        {{"--dry-run"}, "error: --pair and --dry-run need --batch"},
        {{"--batch=yes"}, "error: --batch takes no value after \"=\""},
        {{"--batch", "--diff", "--strict", "--pair", "a", "b"}, "batch diff strict [a>b]"},
        {{"--batch", "--dry-run", "--diff"}, "batch dry-run diff"},
        {{"--code-page", "auto"}, "window cp=auto"},
        {{"--code-page=AUTO", "--batch"}, "batch cp=auto"},
        {{"--code-page", "auto", "--code-page", "932"}, "window cp=932/CP932"},
        {{"--code-page", "932", "--code-page", "auto"}, "window cp=auto"},
        {{"--pairs", "rows.txt", "site"}, "window pairs=rows.txt in site"},
        {{"--batch", "--pairs=rows.txt"}, "batch pairs=rows.txt"},
        {{"--batch", "--pairs", "rows.txt", "--pair", "a", "b"},
         "error: --pair and --pairs cannot be given together: the rows come from one or the "
         "other"},
        {{"--pairs", "a", "--pairs", "b"}, "error: only one --pairs may be given"},
        {{"--pairs"}, "error: --pairs needs a FILE"},
        {{"--pairs="}, "error: --pairs needs a FILE"},
        {{"--diff"}, "error: --diff needs --batch"},
        {{"--strict", "--pairs", "rows.txt"}, "error: --strict needs --batch"},
        {{"--diff=yes"}, "error: --diff takes no value after \"=\""},
        {{"--batch", "--pairs", "-"}, "batch pairs=-"},
        {{"--batch", "--diff", "--color"}, "batch diff color=always"},
        {{"--batch", "--diff", "--color=never"}, "batch diff color=never"},
        {{"--batch", "--color=always", "--color=auto"}, "batch"},
        // As GNU's tools take it: WHEN only after "=", so the next word is the FOLDER.
        {{"--batch", "--color", "never"}, "batch color=always in never"},
        {{"--color=sometimes"}, "error: --color takes auto, always or never, not \"sometimes\""},
        {{"--color="}, "error: --color takes auto, always or never, not \"\""},
        // The desktop entry's line, with a folder from a file manager and without one.
        {{"--ask-folder", "--", "/home/u/site"}, "window ask-folder in /home/u/site"},
        {{"--ask-folder", "--"}, "window ask-folder"},
        {{"--ask-folder", "--batch", "--pair", "a", "b"},
         "error: --ask-folder is for the window; --batch works in FOLDER or the current folder"},
        {{"--ask-folder=yes"}, "error: --ask-folder takes no value after \"=\""},
        {{"--batch", "--to", "utf-8", "--pair", "a", "b"}, "batch to=65001/UTF-8 [a>b]"},
        {{"--to=sjis", "--code-page", "euc-jp"}, "window cp=0/EUC-JP to=932/CP932"},
        {{"--to", "cp1252", "--to", "EUC-JP"}, "window to=0/EUC-JP"},
        {{"--to"}, "error: --to needs a code page"},
        {{"--to", "auto"},
         "error: unknown code page \"auto\" for --to (932, 936, 949, 950, euc-jp, euc-tw, utf-8 "
         "or a single-byte codeset iconv knows)"},
        {{"--to", "utf-16"},
         "error: code page \"utf-16\" is not ASCII-compatible: its characters are two or four "
         "bytes wide, so its pages cannot be converted byte for byte"},
        {{"--to", "ISO-2022-JP"},
         "error: code page \"ISO-2022-JP\" is stateful: its escape or shift bytes change what "
         "the bytes after them mean, so its pages cannot be converted byte for byte"},
        {{"--to", "utf-8//TRANSLIT"},
         "error: code page \"utf-8//TRANSLIT\" has a \"//\" suffix, which would let iconv put "
         "stand-ins for what it cannot convert, or drop it"},
        {{"--to", "IBM037"},
         "error: code page \"IBM037\" does not keep ASCII as it is, so a page's markup and line "
         "breaks would not stay what they are; --to takes none such"},
        // A tree and other names: for the window as for --batch.
        {{"--recursive", "site"}, "window recursive in site"},
        {{"--batch", "--recursive", "--pages", "*.shtml", "--pages=*.txt"},
         "batch recursive pages=*.shtml pages=*.txt"},
        {{"--pages", "-*.htm"}, "window pages=-*.htm"},
        {{"--pages"}, "error: --pages needs a GLOB"},
        {{"--pages="}, "error: --pages needs a GLOB, such as \"*.shtml\""},
        {{"--pages", "sub/*.htm"},
         "error: --pages takes a GLOB for the names of pages, without \"/\", not \"sub/*.htm\""},
        {{"--recursive=yes"}, "error: --recursive takes no value after \"=\""},
    };
    for (const auto& c : cases) {
        // Each argument is quoted, so that an empty argument shows as '' in the failure trace.
        std::string line;
        for (const auto& a : c.Arguments)
            line += " '" + a + "'";
        SCOPED_TRACE(line);
        std::string parsed;
        try {
            // Only EUsageError becomes an expected text. Any other exception escapes the loop and
            // fails the test.
            parsed = Describe(ParseCommandLine(c.Arguments));
        } catch (const EUsageError& error) {
            parsed = std::string("error: ") + error.what();
        }
        EXPECT_EQ(parsed, c.Parsed);
    }
}

// DeclaredCharset returns the charset name as the page writes it, with its case kept, or an empty
// string when the page has no declaration.
TEST(CommandLine, CharsetAPageDeclares)
{
    struct Case {
        std::string Page;
        std::string Charset;
    };
    // The page with 1020 leading spaces is expected to yield nothing, so a declaration that far in
    // is not found. The unterminated charset value also yields nothing.
    const Case cases[] = {
        {"<html><head><meta charset=\"Shift_JIS\"></head>", "Shift_JIS"},
        {"<META CHARSET=utf-8>", "utf-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">", "EUC-JP"},
        {"<Meta Http-Equiv='content-type' Content='text/html;CHARSET = x-sjis'>", "x-sjis"},
        {"<meta name=\"author\" content=\"charset\"><meta charset='big5'>", "big5"},
        {"<p>charset=utf-8</p>", ""},
        {"<html><head><title>no declaration</title>", ""},
        {std::string(1020, ' ') + "<meta charset=\"utf-8\">", ""},
        {"<meta charset=\"", ""},
    };
    for (const auto& c : cases) {
        // Only the first 80 characters go to the trace, so the padded page does not flood the
        // output.
        SCOPED_TRACE(c.Page.substr(0, 80));
        EXPECT_EQ(DeclaredCharset(c.Page), c.Charset);
    }
}

// The notes of a page that declares another charset than the code page in use, or one that is no
// code page at all (converted in the fallback under --code-page auto), name the code page by its
// number and iconv name, or by its iconv name alone where it has no number.
TEST(CommandLine, TheNotesOfAPageInAnotherCharset)
{
    // One code page per row, with the two notes expected for a page declared as EUC-JP and for an
    // unknown charset name.
    struct Case {
        const char* CodePage;
        std::string Other;
        std::string Unknown;
    };
    const Case cases[] = {
        {"SHIFT_JIS",
         "a.htm: declares charset EUC-JP, but the code page in use is 932 (CP932); converted byte "
         "for byte all the same",
         "a.htm: declares charset x-none, which is no code page wordmill converts in; converted in "
         "code page 932 (CP932) byte for byte all the same"},
        {"UTF-8",
         "a.htm: declares charset EUC-JP, but the code page in use is 65001 (UTF-8); converted "
         "byte for byte all the same",
         "a.htm: declares charset x-none, which is no code page wordmill converts in; converted in "
         "code page 65001 (UTF-8) byte for byte all the same"},
        {"ISO-8859-15",
         "a.htm: declares charset EUC-JP, but the code page in use is ISO-8859-15; converted byte "
         "for byte all the same",
         "a.htm: declares charset x-none, which is no code page wordmill converts in; converted in "
         "code page ISO-8859-15 byte for byte all the same"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        // ISO-8859-15 has no number, so both of its notes name it by its iconv name alone.
        const TCodePage codePage = TCodePage::FromCodeset(c.CodePage);
        // OtherCharsetNote is given the page text and finds the declaration itself.
        // UnknownCharsetNote is given the charset name that was already found.
        EXPECT_EQ(OtherCharsetNote("a.htm", "<meta charset=\"EUC-JP\">\n", codePage), c.Other);
        EXPECT_EQ(UnknownCharsetNote("a.htm", "x-none", codePage), c.Unknown);
    }
}

TEST(CommandLine, ThePairFileIsReadWhereTheProgramStarted)
{
    TTempDir dir;
    // The rows are a comment line, which is skipped, a tab-separated pair, a blank line that gives
    // an empty pair, and "\#1", whose escape gives "#1".
    WriteBytes(dir / "rows.txt", "# Monday\nold\tnew\n\n\\#1\t#2\n");
    WriteBytes(dir / "bad.txt", "old\tnew\nx\\y\tz\n");
    // FOLDER is given as "elsewhere", but rows.txt must still be read from this current folder.
    const TChdir here(dir.Path());
    TCommandLine line = ParseCommandLine({"--batch", "--pairs", "rows.txt", "elsewhere"});
    LoadPairsFile(line);
    // ASSERT stops the test here, so the next line never dereferences an empty result.
    ASSERT_TRUE(line.PairsFileRows);
    // The expected rows are flat: each search text is followed by its replacement.
    EXPECT_EQ(*line.PairsFileRows, (TBoxTexts{"old", "new", "", "", "#1", "#2"}));

    struct Case {
        std::string File;
        std::string Error;
    };
    const Case cases[] = {
        {"bad.txt", "bad.txt: line 2: unknown escape \\y (\\t, \\\\ and \\# are known)"},
        {"none.txt", "none.txt: cannot read it: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        // --pairs without --batch parses without error, so LoadPairsFile is tested here on its
        // own.
        TCommandLine bad = ParseCommandLine({"--pairs", c.File});
        try {
            LoadPairsFile(bad);
            // Reaching this line means the bad file was accepted.
            ADD_FAILURE() << "no error";
        } catch (const EUsageError& error) {
            EXPECT_EQ(error.what(), c.Error);
        }
    }
    // With no --pairs given, loading does nothing and leaves PairsFileRows unset.
    TCommandLine none = ParseCommandLine({"--batch"});
    LoadPairsFile(none);
    EXPECT_FALSE(none.PairsFileRows);
}

// When --diff is coloured: --color first, then NO_COLOR (set and not empty), then TERM=dumb, then
// whether stdout is a terminal.
TEST(CommandLine, WhenTheDiffIsColoured)
{
    using W = TCommandLine::TColourWhen;
    // A null NoColor or Term stands for an unset variable. An empty NoColor is set but empty, and
    // it does not turn colour off.
    struct Case {
        W When;
        const char* NoColor;
        const char* Term;
        bool Terminal;
        bool Colour;
    };
    // One worked case is Always with NO_COLOR=1, TERM=dumb and a pipe, which still colours because
    // --color is checked before anything else.
    const Case cases[] = {
        {W::Auto, nullptr, "xterm-256color", true, true},
        {W::Auto, nullptr, nullptr, true, true},
        {W::Auto, nullptr, "xterm", false, false},
        {W::Auto, "1", "xterm", true, false},
        {W::Auto, "", "xterm", true, true},
        {W::Auto, nullptr, "dumb", true, false},
        {W::Always, nullptr, "xterm", false, true},
        {W::Always, "1", "dumb", false, true},
        {W::Never, nullptr, "xterm", true, false},
        {W::Never, "", nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.When)) +
                     " NO_COLOR=" + (c.NoColor ? c.NoColor : "(unset)") + " TERM=" +
                     (c.Term ? c.Term : "(unset)") + (c.Terminal ? " terminal" : " pipe"));
        // NO_COLOR and TERM are passed as arguments, so each case is tested without changing the
        // process environment.
        EXPECT_EQ(DiffInColour(c.When, c.Terminal, c.NoColor, c.Term), c.Colour);
    }
}

TEST(CommandLine, HelpWithin80Columns)
{
    // The --help and --version texts are checked line by line.
    for (const std::string& text : {UsageText(), VersionText()}) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // The last column left free: some terminals wrap a line that reaches it.
            EXPECT_LE(line.size(), 79u) << line;
            // A tab's width depends on the terminal, so size() could not count its columns.
            EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        }
    }
}

namespace {

// A line of the man page's source as it reads: the font macros' words joined as they render
// (.B and .I with spaces, .BR and the like without), font escapes dropped, other requests empty.
std::string RoffText(const std::string& line)
{
    std::string text = line;
    if (line.starts_with('.')) {
        const std::size_t space = line.find(' ');
        // With no space, npos as the length takes the rest of the line, so ".TP" gives "TP" and
        // ".BR --x" gives "BR".
        const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
        std::vector<std::string> words;
        // When there is no space, i starts at npos and the loop never runs, leaving words empty.
        for (std::size_t i = space; i != std::string::npos && i < line.size();) {
            i = line.find_first_not_of(' ', i);
            if (i == std::string::npos)
                break;
            std::size_t end;
            // A quoted argument keeps its inner spaces. When there is no closing quote, end is
            // npos, substr takes the rest of the line, and i becomes npos, which ends the loop.
            if (line[i] == '"') {
                end = line.find('"', i + 1);
                words.push_back(line.substr(i + 1, end - i - 1));
                i = end == std::string::npos ? end : end + 1;
            } else {
                end = line.find(' ', i);
                words.push_back(line.substr(i, end == std::string::npos ? end : end - i));
                i = end;
            }
        }
        text.clear();
        // For example, ".B wordmill --batch" gives "wordmill --batch".
        if (macro == "B" || macro == "I") {
            for (const auto& word : words)
                text += (text.empty() ? "" : " ") + word;
        } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                   std::string("BIR").find(macro[1]) != std::string::npos) {
            for (const auto& word : words)
                text += word;
        }
    }
    // The font escapes \fB, \fI, \fR and \fP are removed from both requests and plain text lines.
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    // A single backslash replaces each \e, because the replacement's only special character is
    // "$".
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

std::string Squeezed(const std::string& text)
{
    // Runs of whitespace are squeezed to one space and then a single leading and trailing space is
    // dropped, so "  wordmill   -h " gives "wordmill -h".
    return std::regex_replace(std::regex_replace(text, std::regex(R"(\s+)"), " "),
                              std::regex(R"(^ | $)"), "");
}

std::set<std::string> OptionsIn(const std::string& text)
{
    std::set<std::string> options;
    // Group 2 is either a long option or -h, and it must follow the line's start, a space, a comma
    // or "[". The name stops before "=", so "--code-page=CP" gives "--code-page", and "[--pairs
    // FILE]" gives "--pairs".
    const std::regex option(R"((^|[ ,\[])(--[a-z][a-z-]*|-h)\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    return options;
}

} // namespace

// The man page and --help say the same: the forms of the command line, word for word, and an
// entry for every option, each way round.
TEST(CommandLine, TheManPageInStepWithHelp)
{
    // The man page's path is a macro, not a path relative to the current folder.
    std::ifstream file(WORDMILL_MAN_PAGE);
    ASSERT_TRUE(file) << WORDMILL_MAN_PAGE;
    std::vector<std::string> manForms;
    std::set<std::string> manOptions;
    std::string section;
    bool entryHead = false;
    for (std::string line; std::getline(file, line);) {
        // A .SH line starts a section. Entering SYNOPSIS opens the first form, so the back() below
        // has a form to append to.
        if (line.starts_with(".SH ")) {
            section = line.substr(4);
            if (section == "SYNOPSIS")
                manForms.emplace_back();
            continue;
        }
        if (section == "SYNOPSIS") {
            // Within SYNOPSIS, each .br starts a new form. Every other line is rendered and
            // appended with a leading space, which Squeezed removes later.
            if (line == ".br")
                manForms.emplace_back();
            else
                manForms.back() += " " + RoffText(line);
        } else if (section == "OPTIONS") {
            // Only the line right after .TP, the entry's head, is searched, so options mentioned
            // in an entry's body are not counted as entries.
            if (entryHead)
                manOptions.merge(OptionsIn(RoffText(line)));
            // entryHead is true for exactly one line after each .TP.
            entryHead = line == ".TP";
        }
    }
    for (auto& form : manForms)
        form = Squeezed(form);

    const std::string usage = UsageText();
    std::vector<std::string> helpForms;
    std::set<std::string> helpOptions;
    // The forms are the usage lines before the first blank line. Each form starts with "
    // wordmill", and a line indented three spaces continues the form before it.
    std::istringstream lines(usage.substr(0, usage.find("\n\n")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  wordmill"))
            helpForms.push_back(Squeezed(line));
        else if (line.starts_with("   "))
            helpForms.back() = Squeezed(helpForms.back() + " " + line);
    }
    std::istringstream options(usage.substr(usage.find("Options:\n")));
    for (std::string line; std::getline(options, line);) {
        // The search runs only up to the first double space after the indent, which is where the
        // description column begins, so options named in a description are not counted.
        if (line.starts_with("  -"))
            helpOptions.merge(OptionsIn(line.substr(0, line.find("  ", 2))));
    }
    // The forms must match word for word and in the same order.
    EXPECT_EQ(helpForms, manForms);
    // This catches a help text whose Options section was not parsed at all, in which case an empty
    // set could still equal an empty man page set.
    EXPECT_FALSE(helpOptions.empty());
    EXPECT_EQ(helpOptions, manOptions);
}
