#include "cli/CommandLine.h"

#include "cli/PairsFile.h"

#include <cctype>
#include <functional>
#include <utility>

namespace {

[[noreturn]] void Refuse(const std::string& why)
{
    throw EUsageError(why);
}

// The argument an option takes, however it looks: a search text may well begin with "-".
using TTakeValue = std::function<std::string(const char* what)>;

// Applies one option to the line. False when the line is complete with it (--help, --version).
bool ApplyOption(TCommandLine& line, const std::string& option, const TTakeValue& take)
{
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
    } else if (option == "--code-page") {
        const std::string name = take("a code page");
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        line.EachPageCodePage = lower == "auto";
        line.CodePage = line.EachPageCodePage ? std::nullopt : TCodePage::FromName(name);
        if (!line.CodePage && !line.EachPageCodePage) {
            if (const auto why = TCodePage::Refused(name))
                Refuse("code page \"" + name + "\" " + *why);
            Refuse("unknown code page \"" + name +
                   "\" (932, 936, 949, 950, euc-jp, euc-tw, utf-8, a single-byte codeset iconv "
                   "knows, or auto)");
        }
    } else if (option == "--pairs") {
        std::string file = take("a FILE");
        if (!line.PairsFile.empty())
            Refuse("only one --pairs may be given");
        if (file.empty())
            Refuse("--pairs needs a FILE");
        line.PairsFile = std::move(file);
    } else if (option == "--pair") {
        std::string search = take("two arguments, SEARCH and REPLACEMENT");
        std::string replacement = take("two arguments, SEARCH and REPLACEMENT");
        if (line.Pairs.size() == MaxPairs)
            Refuse("at most " + std::to_string(MaxPairs) + " --pair options, one for each row");
        line.Pairs.emplace_back(std::move(search), std::move(replacement));
    } else {
        Refuse("unknown option " + option);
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
        std::string argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (folderGiven)
                Refuse("only one FOLDER may be given (\"" + line.Folder + "\" and \"" + argument +
                       "\")");
            line.Folder = argument;
            folderGiven = true;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const auto equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = argument.substr(equals + 1);
            argument.resize(equals);
            if (argument != "--code-page" && argument != "--pairs")
                Refuse(argument + " takes no value after \"=\"");
        }
        const TTakeValue take = [&](const char* what) {
            if (inlineValue)
                return *std::exchange(inlineValue, std::nullopt);
            if (i + 1 >= arguments.size())
                Refuse(argument + " needs " + what);
            return arguments[++i];
        };
        if (!ApplyOption(line, argument, take))
            return line;
    }
    if (!line.Pairs.empty() && !line.PairsFile.empty())
        Refuse("--pair and --pairs cannot be given together: the rows come from one or the other");
    if (line.Mode != TCommandLine::TMode::Batch) {
        if (line.DryRun || !line.Pairs.empty())
            Refuse("--pair and --dry-run need --batch");
        if (line.Diff)
            Refuse("--diff needs --batch");
        if (line.Strict)
            Refuse("--strict needs --batch");
    }
    return line;
}

void LoadPairsFile(TCommandLine& line)
{
    if (line.PairsFile.empty())
        return;
    try {
        line.PairsFileRows =
            ReadPairsFile(line.PairsFile, SystemCodePage().ToDisplay(line.PairsFile));
    } catch (const EPairsFileError& error) {
        throw EUsageError(error.what());
    }
}

std::string UsageText()
{
    return "Usage:\n"
           "  wordmill [--code-page CP] [--pairs FILE] [FOLDER]\n"
           "      The window, working in FOLDER (default: the current folder).\n"
           "  wordmill --batch [--dry-run] [--diff] [--strict] [--code-page CP]\n"
           "                   [--pair SEARCH REPLACEMENT]... | [--pairs FILE] [FOLDER]\n"
           "      Converts the pages of FOLDER into FOLDER/NewFile without a window and prints\n"
           "      a tab-separated report: per page the replacements of rows 1 to 5, the bytes\n"
           "      read, the bytes of the output and the matches that cut a two-byte character\n"
           "      (where pages may differ in it, the page's code page too); then the totals.\n"
           "\n"
           "Options:\n"
           "  --code-page CP   the code page of the pages and the pairs instead of the locale's:\n"
           "                   932 (cp932, shift_jis, sjis), 936, 949, 950, euc-jp, euc-tw,\n"
           "                   utf-8, or a single-byte codeset iconv knows; auto: each page\n"
           "                   in its own, by its byte order mark, its declaration or its\n"
           "                   content, as under a UTF-8 or C locale without this option\n"
           "  --pair S R       a row: search text S, replacement R; up to five, the first is\n"
           "                   row 1; applied from the last row to the first, as in the window;\n"
           "                   an empty S or R leaves the row out\n"
           "  --pairs FILE     the rows from FILE (UTF-8), one a line: S, a tab, R; \\t is a\n"
           "                   tab, \\\\ a backslash, \\# a \"#\"; lines beginning with # are\n"
           "                   comments; an empty line is an empty row. Without --batch the\n"
           "                   window opens with its boxes filled from FILE\n"
           "  --dry-run        everything but writing: no NewFile, no file created or changed\n"
           "  --diff           on stdout in place of the report: the lines each page changes,\n"
           "                   before and after, as a unified diff (coloured on a terminal); a\n"
           "                   page whose line breaks alone change is named in one line\n"
           "  --strict         a match that cuts a two-byte character is an error: found by a\n"
           "                   dry pass first, before anything is written\n"
           "  --help           this text\n"
           "  --version        the version and the licence\n"
           "\n"
           "Exit status of --batch: 0 when every page was written, 1 after an error (its text\n"
           "on stderr; with --strict, a match that cuts a two-byte character), 2 for a command\n"
           "line it cannot take or a pair file with a line it cannot take.\n";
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
