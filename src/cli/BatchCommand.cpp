#include "cli/BatchCommand.h"

#include "cli/CommandLine.h"
#include "cli/PageDiff.h"
#include "conversion/PageSource.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/LocaleCodePage.h"
#include "platform/Reencode.h"
#include "run/BatchRun.h"
#include "run/RunNotes.h"
#include "run/SourceList.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

namespace {

// The report: tab-separated with a header, so that it reads in a terminal and cuts with cut(1)
// or awk alike; a row that is no pair shows "-". Names are shown as the error box shows them,
// control characters (a tab among them) as their pictures, so a name cannot break a line. The
// columns after the sizes came later than the rest, so that the first ones stay where scripts
// take them: the matches that cut a two-byte character, and, where pages may differ in it, each
// page's code page, and, with --to, the code page of the output. With --diff the changes of each
// page take the report's place on `out`.
class TReport : public TNotesObserver {
public:
    // A column for each row the boxes hold (`rowCount`, at least the window's five).
    TReport(std::ostream& out, TRunNotes& notes, const TPairRows& rows, std::int32_t pairCount,
            int rowCount, bool eachPageCodePage, const std::optional<TCodePage>& target,
            TPageDiff* diff)
        : TNotesObserver(notes, rows, pairCount), FOut(out), FCodePageColumn(eachPageCodePage),
          FTarget(target), FDiff(diff), FPairOfRow(static_cast<std::size_t>(rowCount), -1)
    {
        for (std::int32_t j = 0; j < pairCount; ++j)
            FPairOfRow[static_cast<std::size_t>(rows[static_cast<std::size_t>(j)] - 1)] = j;
        FTotal.Replacements.assign(static_cast<std::size_t>(pairCount), 0);
        FTotal.Cuts.assign(static_cast<std::size_t>(pairCount), 0);
        if (FDiff)
            return;
        FOut << "page";
        for (int row = 1; row <= rowCount; ++row)
            FOut << "\trow" << row;
        FOut << "\tread\toutput\tcut" << (FCodePageColumn ? "\tcodepage" : "")
             << (FTarget ? "\tto" : "") << '\n'
             << std::flush;
    }

    void PageDone(const TPageReport& page) override
    {
        TNotesObserver::PageDone(page);
        Line(ShowFileName(page.Name), page);
        // Two plain loops, which the compiler adds a few pairs at a time.
        const std::size_t pairs = std::min(FTotal.Replacements.size(), page.Replacements.size());
        for (std::size_t j = 0; j < pairs; ++j)
            FTotal.Replacements[j] += page.Replacements[j];
        for (std::size_t j = 0; j < pairs; ++j)
            FTotal.Cuts[j] += page.Cuts[j];
        FTotal.BytesRead += page.BytesRead;
        FTotal.BytesOut += page.BytesOut;
    }

    bool WantsOutputs() const override { return FDiff != nullptr; }

    void PageConverted(const TPageReport& page, TPageSource& source, const TCodePage& codePage,
                       std::string_view output) override
    {
        // The page is still open and locked as the conversion read it: these are its bytes.
        AnsiString bytes(static_cast<std::size_t>(source.Size()), '\0');
        source.Read(0, bytes.data(), bytes.size());
        if (!FTarget) {
            FDiff->Show(ShowFileName(page.Name), bytes, output, codePage);
            return;
        }
        // Both sides in the output's code page, so that the lines show what the rows and the
        // renamed declaration changed, not every character moved. The page is valid in its code
        // page, or the run would have refused it.
        const TReencoded before = Reencode(bytes, codePage, *FTarget);
        FDiff->Show(ShowFileName(page.Name), before.Text, output, *FTarget);
    }

    void Totals()
    {
        FTotal.CodePage = "-";
        Line("total", FTotal);
    }

private:
    // A tab and the number, in decimal, at `at`; where it ends.
    static char* Column(char* at, std::uint64_t number) noexcept
    {
        *at++ = '\t';
        // Most of a thousand rows meet a page a few times or not at all.
        if (number < 10) {
            *at++ = static_cast<char>('0' + number);
            return at;
        }
        return std::to_chars(at, at + ColumnDigits, number).ptr;
    }

    static char* Text(char* at, std::string_view text) noexcept
    {
        return std::copy(text.begin(), text.end(), at);
    }

    void Line(const std::string& name, const TPageReport& page)
    {
        if (FDiff)
            return;
        // The line is made in one buffer and written at once: with a thousand rows a line has a
        // thousand columns, and the stream's formatting of each number, or a string's append of
        // each, cost more than the rows.
        const std::string_view codePage = FCodePageColumn ? page.CodePage : std::string_view();
        const std::string target = FTarget ? FTarget->ShortName() : std::string();
        const std::size_t most = name.size() + (FPairOfRow.size() + 3) * (ColumnDigits + 1) +
                                 codePage.size() + target.size() + 3;
        if (FLine.size() < most)
            FLine.resize(most);
        char* at = Text(FLine.data(), name);
        for (const int pair : FPairOfRow) {
            if (pair < 0)
                at = Text(at, "\t-");
            else if (static_cast<std::size_t>(pair) < page.Replacements.size())
                at = Column(at, page.Replacements[static_cast<std::size_t>(pair)]);
            else
                at = Text(at, "\t0");
        }
        at = Column(at, page.BytesRead);
        at = Column(at, page.BytesOut);
        at = Column(at, CutCount(page));
        if (FCodePageColumn)
            at = Text(Text(at, "\t"), codePage);
        if (FTarget)
            at = Text(Text(at, "\t"), target);
        *at++ = '\n';
        // Each line goes out whole as it is made: a script reading along, or the report of a
        // run that ends by an error, sees every page done.
        FOut.write(FLine.data(), at - FLine.data());
        FOut.flush();
    }

    // The most digits of a column's number.
    static constexpr std::size_t ColumnDigits = 20;

    std::ostream& FOut;
    bool FCodePageColumn;
    const std::optional<TCodePage>& FTarget;
    TPageDiff* FDiff;
    std::vector<int> FPairOfRow; // the pair each row became, -1 for none
    TPageReport FTotal;
    std::string FLine; // the storage the lines are made in, kept for the next
};

// --strict's pass before the run: what would be written is only looked at, for the pages where
// a match cuts a two-byte character. It says nothing: the run after it says it all.
class TCutCheck : public TRunObserver {
public:
    void PageDone(const TPageReport& page) override
    {
        if (CutCount(page) == 0)
            return;
        if (!First)
            First = page;
        ++Pages;
    }

    std::optional<TPageReport> First;
    std::size_t Pages = 0;
};

// The texts of the --pair options as the window's boxes would hold them, in UTF-8. The arguments
// come in the codeset of the locale, whatever code page the run uses; nullopt, said on err, for
// a text that is not valid there.
std::optional<TBoxTexts> BoxesOf(const TCommandLine& commandLine, std::ostream& err)
{
    const TCodePage arguments = TCodePage::FromCodeset(nl_langinfo(CODESET));
    TBoxTexts boxes(2 * commandLine.Pairs.size());
    for (std::size_t row = 0; row < commandLine.Pairs.size(); ++row) {
        const auto& [search, replacement] = commandLine.Pairs[row];
        for (const auto& [text, box] : {std::pair{&search, 2 * row}, {&replacement, 2 * row + 1}}) {
            auto utf8 = arguments.ToUtf8(*text);
            if (!utf8) {
                err << "wordmill: the text of --pair " << row + 1
                    << " is not valid in the locale's codeset " << arguments.IconvName() << '\n';
                return std::nullopt;
            }
            boxes[box] = std::move(*utf8);
        }
    }
    return boxes;
}

// The message as the error box words it, then what caused it, which the box never says.
void SayError(std::ostream& err, const std::exception& error)
{
    err << ErrorText(error) << ".\n";
    if (const std::string cause = ErrorCause(error); !cause.empty())
        err << "wordmill: " << cause << '\n';
}

} // namespace

int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err, bool colour)
{
    TPageList pages;
    TRunNotes notes(err);
    if (commandLine.Listing.SeedsOwn()) {
        // The same table the window keeps, outside the stack frame's small limit.
        auto fileNames = std::make_unique<TFileNameSlot[]>(MaxFiles);
        std::size_t leftOut = 0;
        pages = PageListOf(fileNames.get(), ScanSourceFiles(fileNames.get(), &leftOut));
        notes.LeftOut(leftOut);
    } else {
        std::vector<TUnlistedFolder> unlisted;
        pages = ListPages(commandLine.Listing, unlisted);
        for (const std::string& line : UnlistedTexts(unlisted))
            err << "wordmill: " << line << '\n';
    }
    const std::optional<TBoxTexts> boxes =
        commandLine.PairsFileRows ? commandLine.PairsFileRows : BoxesOf(commandLine, err);
    if (!boxes)
        return 2;

    TPairRows rows;
    std::int32_t pairCount = 0;
    std::optional<TBatchRun> run;
    try {
        run.emplace(MakeBatchRun(*boxes,
                                 commandLine.EachPageCodePage || EachPageCodePageByDefault(),
                                 SystemCodePage(), rows, pairCount));
        if (commandLine.Target)
            run->ReencodeInto(*commandLine.Target);
    } catch (const std::exception& error) {
        SayError(err, error);
        return 1;
    }
    if (pairCount == 0) {
        // As a press of the button with no complete row: nothing is read, made or written.
        if (commandLine.PairsFile.empty())
            err << "wordmill: no complete --pair (both texts non-empty); nothing converted\n";
        else
            err << "wordmill: no complete row in " << PairsFileShown(commandLine.PairsFile)
                << " (both texts non-empty); nothing converted\n";
        return 0;
    }
    if (commandLine.Strict) {
        TCutCheck check;
        try {
            run->Run(pages, check, true);
        } catch (const std::exception& error) {
            SayError(err, error);
            return 1;
        }
        if (check.First) {
            err << "wordmill: " << ShowFileName(check.First->Name) << ": "
                << CutsText(*check.First, rows, pairCount);
            if (check.Pages > 1)
                err << ", and so do matches on " << check.Pages - 1
                    << (check.Pages == 2 ? " more page" : " more pages");
            err << "; nothing written (--strict)\n";
            return 1;
        }
    }
    std::optional<TPageDiff> diff;
    if (commandLine.Diff)
        diff.emplace(out, colour);
    TReport report(out, notes, rows, pairCount, RowCount(*boxes), run->EachPageCodePage(),
                   commandLine.Target, diff ? &*diff : nullptr);
    int status = 0;
    try {
        run->Run(pages, report, commandLine.DryRun);
        notes.Finish();
        report.RunEnded(*boxes);
    } catch (const std::exception& error) {
        // The notes of the pages before the error are summed up before it, so that the error
        // stays the last word.
        notes.Finish();
        SayError(err, error);
        status = 1;
    }
    report.Totals();
    return status;
}
