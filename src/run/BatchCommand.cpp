#include "BatchCommand.h"

#include "BatchRun.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "Exceptions.h"
#include "RunNotes.h"
#include "SourceList.h"

#include <langinfo.h>
#include <memory>
#include <optional>
#include <ostream>

namespace {

// The report: tab-separated with a header, so that it reads in a terminal and cuts with cut(1)
// or awk alike; a row that is no pair shows "-". Names are shown as the error box shows them,
// control characters (a tab among them) as their pictures, so a name cannot break a line.
class TReport : public TRunObserver {
public:
    TReport(std::ostream& out, TRunNotes& notes, const TPairRows& rows, std::int32_t pairCount)
        : FOut(out), FNotes(notes)
    {
        FPairOfRow.fill(-1);
        for (std::int32_t j = 0; j < pairCount; ++j)
            FPairOfRow[static_cast<std::size_t>(rows[j] - 1)] = j;
        FOut << "page";
        for (int row = 1; row <= MaxPairs; ++row)
            FOut << "\trow" << row;
        FOut << "\tread\toutput\n" << std::flush;
    }

    void PageDone(const TPageReport& page) override
    {
        Line(SystemCodePage().ToDisplay(page.Name), page);
        for (std::size_t j = 0; j < MaxPairs; ++j)
            FTotal.Replacements[j] += page.Replacements[j];
        FTotal.BytesRead += page.BytesRead;
        FTotal.BytesOut += page.BytesOut;
    }

    void Warning(const std::string& text) override { FNotes.PageNote(text); }

    void Totals() { Line("total", FTotal); }

private:
    void Line(const std::string& name, const TPageReport& page)
    {
        FOut << name;
        for (const int pair : FPairOfRow) {
            if (pair < 0)
                FOut << "\t-";
            else
                FOut << '\t' << page.Replacements[static_cast<std::size_t>(pair)];
        }
        // Each line goes out whole as it is made: a script reading along, or the report of a
        // run that ends by an error, sees every page done.
        FOut << '\t' << page.BytesRead << '\t' << page.BytesOut << '\n' << std::flush;
    }

    std::ostream& FOut;
    TRunNotes& FNotes;
    std::array<int, MaxPairs> FPairOfRow{};
    TPageReport FTotal;
};

// The texts of the --pair options as the window's boxes would hold them, in UTF-8. The arguments
// come in the codeset of the locale, whatever code page the run uses; nullopt, said on err, for
// a text that is not valid there.
std::optional<TBoxTexts> BoxesOf(const TCommandLine& commandLine, std::ostream& err)
{
    const TCodePage arguments = TCodePage::FromCodeset(nl_langinfo(CODESET));
    TBoxTexts boxes;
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

} // namespace

int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    // The same table the window keeps, outside the stack frame's small limit.
    auto fileNames = std::make_unique<TFileNameSlot[]>(MaxFiles);
    std::size_t leftOut = 0;
    const std::int32_t fileCount = ScanSourceFiles(fileNames.get(), &leftOut);
    TRunNotes notes(err);
    notes.LeftOut(leftOut);
    const std::optional<TBoxTexts> boxes = BoxesOf(commandLine, err);
    if (!boxes)
        return 2;

    TPairTexts pairTexts;
    TPairRows rows{};
    std::int32_t pairCount = 0;
    try {
        pairCount = CollectPairs(*boxes, SystemCodePage(), pairTexts, rows);
    } catch (const std::exception& error) {
        err << ErrorText(error) << ".\n";
        return 1;
    }
    if (pairCount == 0) {
        // As a press of the button with no complete row: nothing is read, made or written.
        err << "wordmill: no complete --pair (both texts non-empty); nothing converted\n";
        return 0;
    }
    TDocumentBuffer memo(SystemCodePage().LeadByteSet());
    AnsiString workText;
    TReport report(out, notes, rows, pairCount);
    int status = 0;
    try {
        TBatchRun(pairTexts, pairCount)
            .Run(fileNames.get(), fileCount, memo, workText, report, commandLine.DryRun);
        notes.Finish();
    } catch (const std::exception& error) {
        // The notes of the pages before the error are summed up before it, so that the error
        // stays the last word.
        notes.Finish();
        // The message as the error box words it, then what caused it, which the box never says.
        err << ErrorText(error) << ".\n";
        if (const std::string cause = ErrorCause(error); !cause.empty())
            err << "wordmill: " << cause << '\n';
        status = 1;
    }
    report.Totals();
    return status;
}
