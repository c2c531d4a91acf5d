/*
 * Turns the program's arguments into a TCommandLine and supplies the texts and choices that go
 * with it. ParseCommandLine walks the arguments once: it splits "--option=value", takes words that
 * are not options as FOLDER, and passes each option to ApplyOption together with a callback that
 * draws the option's value from the "=" part or from the next argument. Rules that join several
 * options are checked only after the loop. Every refusal surfaces as EUsageError, including a pair
 * file's errors, which LoadPairsFile raises in a separate call after parsing. DiffInColour,
 * UsageText and VersionText stand alone and share no state.
 */
#include "cli/CommandLine.h"

#include "cli/PairsFile.h"
#include "platform/LocaleCodePage.h"
#include "platform/Reencode.h"

#include <cctype>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// Marked noreturn so that functions such as ColourWhen may end in a call to it without a return
// statement.
[[noreturn]] void Refuse(const std::string& why)
{
    throw EUsageError(why);
}

// An argument as a message shows it: arguments come in the locale's codeset.
std::string Shown(const std::string& argument)
{
    return ShowFileName(argument);
}

// The match is exact and case-sensitive: "--color=Always" is refused, while "--color=always" gives
// Always.
TCommandLine::TColourWhen ColourWhen(const std::string& when)
{
    if (when == "auto")
        return TCommandLine::TColourWhen::Auto;
    if (when == "always")
        return TCommandLine::TColourWhen::Always;
    if (when == "never")
        return TCommandLine::TColourWhen::Never;
    Refuse("--color takes auto, always or never, not \"" + Shown(when) + "\"");
}

// The argument an option takes, however it looks: a search text may well begin with "-".
using TTakeValue = std::function<std::string(const char* what)>;

// Applies one option to the line. False when the line is complete with it (--help, --version).
bool ApplyOption(TCommandLine& line, const std::string& option, const TTakeValue& take)
{
    // Returning false makes ParseCommandLine stop at once and skip the later rules and the
    // remaining arguments. So "--help --bogus" gives Help, while "--bogus --help" is refused at
    // "--bogus".
    if (option == "--help" || option == "-h") {
        line.Mode = TCommandLine::TMode::Help;
        return false;
    }
    if (option == "--version") {
        line.Mode = TCommandLine::TMode::Version;
        return false;
    }
    if (option == "--batch") {
        line.Mode = TCommandLine::TMode::Batch;
    } else if (option == "--dry-run") {
        line.DryRun = true;
    } else if (option == "--diff") {
        line.Diff = true;
    } else if (option == "--strict") {
        line.Strict = true;
    } else if (option == "--ask-folder") {
        line.AskFolder = true;
    } else if (option == "--recursive") {
        // PageListingAvailable is checked before anything is stored, so a build without listing
        // refuses the option even when it comes with a value.
        if (!PageListingAvailable())
            Refuse("--recursive is not in this build of wordmill (Windows: one folder only)");
        line.Listing.Recursive = true;
    } else if (option == "--pages") {
        if (!PageListingAvailable())
            Refuse("--pages is not in this build of wordmill (Windows: *.htm only)");
        std::string pattern = take("a GLOB");
        if (pattern.empty())
            Refuse("--pages needs a GLOB, such as \"*.shtml\"");
        if (pattern.find('/') != std::string::npos)
            Refuse("--pages takes a GLOB for the names of pages, without \"/\", not \"" +
                   Shown(pattern) + "\"");
        line.Listing.Patterns.push_back(std::move(pattern));
    } else if (option == "--code-page") {
        const std::string name = take("a code page");
        // The lower-case copy is used only to recognise "auto", so "AUTO" and "Auto" work too.
        // FromName is given the name as typed. A later --code-page overrides an earlier one,
        // because both fields are set again each time.
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        line.EachPageCodePage = lower == "auto";
        line.CodePage = line.EachPageCodePage ? std::nullopt : TCodePage::FromName(name);
        if (!line.CodePage && !line.EachPageCodePage) {
            // A name the program knows but refuses gets its own reason, which comes before the
            // generic "unknown" message.
            if (const auto why = TCodePage::Refused(name))
                Refuse("code page \"" + Shown(name) + "\" " + *why);
            Refuse("unknown code page \"" + Shown(name) +
                   "\" (932, 936, 949, 950, euc-jp, euc-tw, utf-8, a single-byte codeset iconv "
                   "knows, or auto)");
        }
    } else if (option == "--to") {
        const std::string name = take("a code page");
        line.Target = TCodePage::FromName(name);
        if (!line.Target) {
            if (const auto why = TCodePage::Refused(name))
                Refuse("code page \"" + Shown(name) + "\" " + *why);
            Refuse("unknown code page \"" + Shown(name) +
                   "\" for --to (932, 936, 949, 950, euc-jp, euc-tw, utf-8 or a single-byte "
                   "codeset iconv knows)");
        }
        // The markup, and the line breaks, must stay the bytes they are.
        if (!KeepsAscii(*line.Target))
            Refuse("code page \"" + Shown(name) +
                   "\" does not keep ASCII as it is, so a page's markup and line breaks would not "
                   "stay what they are; --to takes none such");
    } else if (option == "--pairs") {
        std::string file = take("a FILE");
        // The duplicate check comes before the empty check, so a second "--pairs=" is reported as
        // a second --pairs.
        if (!line.PairsFile.empty())
            Refuse("only one --pairs may be given");
        if (file.empty())
            Refuse("--pairs needs a FILE");
        line.PairsFile = std::move(file);
    } else if (option == "--pair") {
        // Each call to take consumes one argument. With "--pair a" as the last arguments, the
        // second take refuses with "needs two arguments". Since --pair is not in the list of
        // options that accept "=", both values always come from the following arguments.
        std::string search = take("two arguments, SEARCH and REPLACEMENT");
        std::string replacement = take("two arguments, SEARCH and REPLACEMENT");
        line.Pairs.emplace_back(std::move(search), std::move(replacement));
    } else {
        Refuse("unknown option " + Shown(option));
    }
    return true;
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    TCommandLine line;
    bool optionsEnded = false;
    bool folderGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because the "=" split below shortens it with resize.
        std::string argument = arguments[i];
        // An empty argument and a lone "-" count as FOLDER, as does every argument after "--". For
        // example, "-- -x" makes "-x" the folder rather than an option.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (folderGiven)
                Refuse("only one FOLDER may be given (\"" + Shown(line.Folder) + "\" and \"" +
                       Shown(argument) + "\")");
            line.Folder = argument;
            folderGiven = true;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Only arguments beginning with "--" are split, so "-h=x" stays whole and is refused as an
        // unknown option.
        if (const auto equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = argument.substr(equals + 1);
            argument.resize(equals);
            if (argument != "--code-page" && argument != "--to" && argument != "--pairs" &&
                argument != "--pages" && argument != "--color")
                Refuse(Shown(argument) + " takes no value after \"=\"");
        }
        // Handled here rather than in ApplyOption because --color never takes the next argument as
        // its value. "--color" alone is Always, and "--color=never" is Never.
        if (argument == "--color") {
            line.Colour = ColourWhen(inlineValue.value_or("always"));
            continue;
        }
        // Captures i by reference, so taking the next argument advances the loop past it. An
        // inline value is handed out once and then cleared, so a second take by the same option
        // falls through to the following arguments.
        const TTakeValue take = [&](const char* what) {
            if (inlineValue)
                return *std::exchange(inlineValue, std::nullopt);
            if (i + 1 >= arguments.size())
                Refuse(Shown(argument) + " needs " + what);
            return arguments[++i];
        };
        if (!ApplyOption(line, argument, take))
            return line;
    }
    // These rules are checked after the loop because options may come in any order; "--pair S R
    // --batch" is accepted.
    if (!line.Pairs.empty() && !line.PairsFile.empty())
        Refuse("--pair and --pairs cannot be given together: the rows come from one or the other");
    if (line.Mode != TCommandLine::TMode::Batch) {
        if (line.DryRun || !line.Pairs.empty())
            Refuse("--pair and --dry-run need --batch");
        if (line.Diff)
            Refuse("--diff needs --batch");
        if (line.Strict)
            Refuse("--strict needs --batch");
    } else if (line.AskFolder) {
        // AskFolder is only refused together with --batch; in Window mode it passes through.
        Refuse("--ask-folder is for the window; --batch works in FOLDER or the current folder");
    }
    return line;
}

void LoadPairsFile(TCommandLine& line)
{
    // Without --pairs there is nothing to read, and PairsFileRows stays empty.
    if (line.PairsFile.empty())
        return;
    try {
        line.PairsFileRows = ReadPairsFile(line.PairsFile, PairsFileShown(line.PairsFile));
    } catch (const EPairsFileError& error) {
        // Rewrapping the error makes a bad pair file line reach the caller as the same type of
        // exception as any other refused command line.
        throw EUsageError(error.what());
    }
}

std::string PairsFileShown(const std::string& file)
{
    return file == "-" ? "standard input" : ShowFileName(file);
}

bool DiffInColour(TCommandLine::TColourWhen when, bool terminal, const char* noColor,
                  const char* term)
{
    // Always and Never decide on their own: Always gives colour even with NO_COLOR=1 or TERM=dumb.
    if (when != TCommandLine::TColourWhen::Auto)
        return when == TCommandLine::TColourWhen::Always;
    // A NO_COLOR that is set to "" is treated as unset, so with Auto the result then depends on
    // TERM and `terminal`.
    if (noColor && *noColor)
        return false;
    if (term && std::string_view(term) == "dumb")
        return false;
    // For example, Auto with NO_COLOR unset and TERM=xterm gives colour only when stdout is a
    // terminal.
    return terminal;
}

std::string UsageText()
{
    // Within 80 columns, the last one left free (a terminal may wrap there); the forms are the man
    // page's, word for word (a test holds them so).
    return "Usage:\n"
           "  wordmill [--code-page CP|auto] [--to CP] [--pairs FILE] [--recursive]\n"
           "           [--pages GLOB]... [--ask-folder] [FOLDER]\n"
           "  wordmill --batch [--dry-run] [--diff] [--color[=WHEN]] [--strict]\n"
           "           [--code-page CP|auto] [--to CP] [--recursive] [--pages GLOB]...\n"
           "           [--pair SEARCH REPLACEMENT]... | [--pairs FILE] [FOLDER]\n"
           "  wordmill --help | --version\n"
           "\n"
           "The first opens the window, working in FOLDER (default: the current folder).\n"
           "--batch converts the pages of FOLDER into FOLDER/NewFile without a window and\n"
           "prints a tab-separated report: per page the replacements of each row (rows 1\n"
           "to 5, or as many as given), the bytes read, the bytes of the output and the\n"
           "matches that cut a two-byte character (where pages may differ in it, the\n"
           "page's code page too; with --to, the code page of the output); then the\n"
           "totals.\n"
           "\n"
           "Options:\n"
           "  --batch         the run without a window, as above\n"
           "  --code-page CP  the code page of the pages and the pairs instead of the\n"
           "                  locale's: 932 (cp932, shift_jis, sjis), 936, 949, 950,\n"
           "                  euc-jp, euc-tw, utf-8, or a single-byte codeset iconv knows;\n"
           "                  auto: each page in its own, by its byte order mark, its\n"
           "                  declaration or its content, as under a UTF-8 or C locale\n"
           "                  without this option\n"
           "  --to CP         each output moved into code page CP after the pairs (932,\n"
           "                  euc-jp, utf-8, ...): its charset declaration made to name\n"
           "                  CP, each character CP cannot hold written as &#N;. A page\n"
           "                  not valid in its own code page is an error, with the byte\n"
           "                  offset; nothing is written for it\n"
           "  --pair S R      a row: search text S, replacement R; any number, the first\n"
           "                  is row 1; applied from the last row to the first, as in the\n"
           "                  window; an empty S or R leaves the row out\n"
           "  --pairs FILE    the rows from FILE (UTF-8; - for standard input), one a\n"
           "                  line: S, a tab, R; \\t is a tab, \\\\ a backslash, \\# a \"#\";\n"
           "                  lines beginning with # are comments; an empty line is an\n"
           "                  empty row. Without --batch the window opens with its boxes\n"
           "                  filled from FILE's first five rows\n"
           "  --recursive     the pages of FOLDER's whole tree, each output under the\n"
           "                  same relative path in NewFile (made as needed); NewFile,\n"
           "                  hidden folders and links to folders are not entered; no\n"
           "                  limit of 500 pages; the report names pages by that path\n"
           "  --pages GLOB    the names that count as pages (letter case ignored), such\n"
           "                  as '*.shtml'; may be repeated; no limit of 500 pages.\n"
           "                  Default: *.htm, which takes .html too, the first 500\n"
           "  --dry-run       everything but writing: no NewFile, no file created or\n"
           "                  changed\n"
           "  --diff          on stdout in place of the report: the lines each page\n"
           "                  changes, before and after, as a unified diff; a page whose\n"
           "                  line breaks alone change is named in one line\n"
           "  --color[=WHEN]  colours in the diff: auto (the default: on a terminal,\n"
           "                  unless NO_COLOR is set or TERM is dumb), always or never;\n"
           "                  --color alone is always\n"
           "  --strict        a match that cuts a two-byte character is an error: found\n"
           "                  by a dry pass first, before anything is written\n"
           "  --ask-folder    without FOLDER, the window asks for it with the desktop's\n"
           "                  folder dialog first (the menu entry starts it so)\n"
           "  -h, --help      this text\n"
           "  --version       the version and the licence\n"
           "\n"
           "Exit status of --batch: 0 when every page was written, 1 after an error (its\n"
           "text on stderr; with --strict, a match that cuts a two-byte character), 2 for\n"
           "a command line or a pair file line it cannot take, 3 when the run went on to\n"
           "its end but stdout did not take the whole report (its reader went away, a\n"
           "full disk, a closed stdout).\n";
}

std::string VersionText()
{
    // The GNU form: the name and version on the first line, where scripts and bug reports look.
    return std::string("wordmill ") + WORDMILL_VERSION +
           "\n"
           "Copyright (C) 2026 The Wordmill authors\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
