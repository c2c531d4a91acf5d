#include "BatchRun.h"

#include "CommandLine.h"
#include "DirectorySearch.h"
#include "Exceptions.h"
#include "FileAccess.h"
#include "LineBreaks.h"
#include "OutputWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <ostream>

std::int32_t ScanSourceFiles(TFileNameSlot* fileNames, std::size_t* leftOut)
{
    std::int32_t count = 0;
    TDirectorySearch search("*.htm", faDirectory);
    TSearchRec entry;
    while (search.Next(entry)) {
        // Exactly 16: a plain directory. One that carries any other bit is taken like a file.
        if (entry.Attr == faDirectory)
            continue;
        // Names are at most NAME_MAX bytes, so one always fits with its ending zero; the guard
        // keeps the table safe from any search that reports longer ones.
        if (entry.Name.size() >= NameSlotSize)
            continue;
        if (count == MaxFiles) {
            ++*leftOut;
            continue;
        }
        std::memcpy(fileNames[count], entry.Name.data(), entry.Name.size());
        ++count;
        if (count == MaxFiles && !leftOut)
            break;
    }
    return count;
}

std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows)
{
    auto convert = [&](int row, int box) {
        const std::size_t index = static_cast<std::size_t>(2 * (row - 1) + box);
        auto bytes = codePage.FromUtf8(boxes[index]);
        if (!bytes) {
            throw EConvertError("Row " + std::to_string(row) + ", " +
                                (box == 0 ? "search" : "replacement") + " text (Edit" +
                                std::to_string(index + 1) +
                                "): it holds a character that code page " +
                                std::to_string(codePage.Number()) + " cannot hold");
        }
        return std::move(*bytes);
    };
    std::int32_t count = 0;
    for (int row = 1; row <= MaxPairs; ++row) {
        // The replacement box is read only when the search box holds something.
        if (boxes[2 * (row - 1)].empty() || boxes[2 * (row - 1) + 1].empty())
            continue;
        AnsiString search = convert(row, 0);
        AnsiString replacement = convert(row, 1);
        pairTexts[2 * count] = std::move(search);
        pairTexts[2 * count + 1] = std::move(replacement);
        rows[count] = row;
        ++count;
    }
    return count;
}

namespace {

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::size_t FindFolded(std::string_view text, std::string_view what, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (StartsWithFolded(text.substr(i), what))
            return i;
    return std::string_view::npos;
}

} // namespace

std::string DeclaredCharset(std::string_view page)
{
    page = page.substr(0, std::min(page.size(), CharsetWindow));
    for (std::size_t tag = FindFolded(page, "<meta"); tag != std::string_view::npos;
         tag = FindFolded(page, "<meta", tag + 5)) {
        const std::size_t end = page.find('>', tag);
        const std::string_view meta =
            page.substr(tag, end == std::string_view::npos ? std::string_view::npos : end - tag);
        // Both forms put the name behind "charset=": the attribute of its own, and the
        // parameter inside content="text/html; charset=...".
        std::size_t at = FindFolded(meta, "charset");
        if (at == std::string_view::npos)
            continue;
        at += 7;
        while (at < meta.size() && (meta[at] == ' ' || meta[at] == '\t'))
            ++at;
        if (at >= meta.size() || meta[at] != '=')
            continue;
        ++at;
        while (at < meta.size() && (meta[at] == ' ' || meta[at] == '"' || meta[at] == '\''))
            ++at;
        std::size_t stop = at;
        while (stop < meta.size() && !std::strchr(" \t\r\n\"';/>", meta[stop]))
            ++stop;
        if (stop > at)
            return std::string(meta.substr(at, stop - at));
    }
    return {};
}

TBatchRun::TBatchRun(const TPairTexts& pairTexts, std::int32_t pairCount)
{
    for (std::int32_t j = 0; j < pairCount; ++j)
        FPairs.emplace_back(pairTexts[2 * j], pairTexts[2 * j + 1]);
}

void TBatchRun::ApplyPairs(TDocumentBuffer& memo, AnsiString& workText,
                           std::array<std::size_t, MaxPairs>* replacements) const
{
    // The working text takes the document's own storage, which has room to grow in, and hands
    // it back with the line: a page is never held twice, however large it is.
    workText = memo.TakeText();
    for (std::size_t j = FPairs.size(); j >= 1; --j) {
        std::size_t count = 0;
        workText = FPairs[j - 1].Apply(std::move(workText), memo.Capacity(), count);
        if (replacements)
            (*replacements)[j - 1] += count;
    }
    memo.ClearDocument();
    memo.AddLine(std::move(workText));
}

namespace {

// Makes ./NewFile when a search finds nothing there; true when this run made it, so that every
// output in it is new. A failure shows as the error of the first save.
bool MakeOutputFolder()
{
    TSearchRec found;
    if (TDirectorySearch("./NewFile/*", faDirectory).Next(found))
        return false;
    return CreateFolder("./NewFile");
}

// No output may land on a source: a NewFile that links back to the working folder would
// otherwise truncate the very file being converted.
TFileIdentities IdentitiesOf(const TFileNameSlot* fileNames, std::int32_t fileCount)
{
    TFileIdentities sources;
    sources.reserve(static_cast<std::size_t>(fileCount));
    for (std::int32_t i = 0; i < fileCount; ++i) {
        TFileIdentity id;
        if (IdentityOf(fileNames[i], id))
            sources.push_back(id);
    }
    return sources;
}

void WarnOfOtherCharset(const AnsiString& name, const AnsiString& text, TRunObserver& observer)
{
    const TCodePage& codePage = SystemCodePage();
    const std::string charset = DeclaredCharset(text);
    if (charset.empty() || codePage.IsCalled(charset))
        return;
    observer.Warning(codePage.ToDisplay(name) + ": declares charset " +
                     codePage.ToDisplay(charset) + ", but the code page in use is " +
                     std::to_string(codePage.Number()) + " (" + codePage.IconvName() +
                     "); converted byte for byte all the same");
}

// The text a declared charset is looked for in: the page's beginning with its line breaks made
// CR LF, as a load would have them. A break at the cut cannot change the bytes before it.
AnsiString LeadingText(std::string_view raw, const TLeadByteSet& leadBytes)
{
    return NormaliseLineBreaks(AnsiString(raw.substr(0, CharsetWindow)), leadBytes);
}

// The bytes of a page converted in pieces are read this many at a time.
constexpr std::size_t PieceSize = std::size_t{8} << 20;

} // namespace

TPageReport TBatchRun::ConvertPage(const char* listedName, TDocumentBuffer& memo,
                                   AnsiString& workText, TRunObserver& observer,
                                   const TSweep* sweep) const
{
    TPageReport page;
    page.Name = listedName;
    TFileHandle file = memo.OpenSource(page.Name);
    page.BytesRead = file.Size();
    // One walk needs the bytes read beside the output: a large page goes in pieces, read a few
    // MiB at a time, so that it is held about once. Below half the capacity the line breaks
    // alone cannot pass it, so the warning comes where it would after a load.
    const bool walks = sweep && file.Size() <= memo.Capacity() / 2;
    if (walks && file.Size() > SweepLimit) {
        if (!WalkInPieces(page, file, memo, workText, observer, *sweep)) {
            // The page goes row by row, read again from its start (its charset said already);
            // the handle goes first, with its lock.
            file = TFileHandle();
            memo.LoadDocument(page.Name);
            ApplyPairs(memo, workText, &page.Replacements);
        }
    } else {
        memo.ReadOpened(file, workText);
        if (walks) {
            WarnOfOtherCharset(page.Name, LeadingText(workText, memo.LeadBytes()), observer);
            AnsiString output = memo.TakeText();
            sweep->Convert(workText, output, memo.Capacity(), page.Replacements.data());
            memo.SetText(std::move(output));
        } else {
            memo.TakeSource(std::move(workText));
            WarnOfOtherCharset(page.Name, memo.Text(), observer);
            ApplyPairs(memo, workText, &page.Replacements);
        }
    }
    page.BytesOut = memo.Text().size();
    return page;
}

bool TBatchRun::WalkInPieces(TPageReport& page, const TFileHandle& file, TDocumentBuffer& memo,
                             AnsiString& buffer, TRunObserver& observer, const TSweep& sweep) const
{
    const auto size = static_cast<std::size_t>(file.Size());
    AnsiString output = memo.TakeText();
    TSweep::TPieces pieces(sweep, output, size, memo.Capacity());
    ReserveRoom(buffer, PieceSize, 0);
    ResizeUnfilled(buffer, PieceSize);
    std::size_t held = 0; // bytes read and not converted yet, at the buffer's start
    for (std::size_t left = size; left > 0;) {
        const std::size_t count = std::min(PieceSize - held, left);
        ReadExactly(file, buffer.data() + held, count);
        if (left == size) {
            WarnOfOtherCharset(
                page.Name, LeadingText(std::string_view(buffer.data(), count), memo.LeadBytes()),
                observer);
        }
        left -= count;
        held += count;
        const std::string_view bytes(buffer.data(), held);
        const std::size_t end = left == 0 ? held : sweep.PieceEnd(bytes);
        // A buffer without a line break cannot be cut; the page goes row by row then.
        if (end == 0 || !pieces.Add(bytes.substr(0, end)))
            return false;
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
    }
    ExpectEnd(file);
    pieces.End(page.Replacements.data());
    memo.SetText(std::move(output));
    return true;
}

void TBatchRun::Run(const TFileNameSlot* fileNames, std::int32_t fileCount, TDocumentBuffer& memo,
                    AnsiString& workText, TRunObserver& observer, bool dryRun) const
{
    // The working text's storage serves the pages of one run; the window keeps none of it
    // between runs, however the run ends.
    struct TRelease {
        AnsiString& Text;
        ~TRelease() { AnsiString().swap(Text); }
    } release{workText};
    const bool freshFolder = !dryRun && MakeOutputFolder();
    const TFileIdentities sources = IdentitiesOf(fileNames, fileCount);
    const std::optional<TSweep> sweep = TSweep::For(FPairs, memo.LeadBytes());
    const TSweep* sweeping = sweep ? &*sweep : nullptr;
    if (!dryRun) {
        WriteEach(fileNames, fileCount, memo, workText, observer, sources, freshFolder, sweeping);
        return;
    }
    for (std::int32_t countdown = fileCount; countdown > 0; --countdown) {
        const TPageReport page =
            ConvertPage(fileNames[countdown - 1], memo, workText, observer, sweeping);
        CheckOutputFile("./NewFile/" + page.Name, sources);
        observer.PageDone(page);
        memo.ClearDocument();
    }
}

void TBatchRun::WriteEach(const TFileNameSlot* fileNames, std::int32_t fileCount,
                          TDocumentBuffer& memo, AnsiString& workText, TRunObserver& observer,
                          const TFileIdentities& sources, bool freshFolder,
                          const TSweep* sweep) const
{
    TOutputWriter writer(sources, freshFolder);
    auto reportDone = [&] {
        for (const TPageReport& page : writer.TakeDone())
            observer.PageDone(page);
    };
    try {
        for (std::int32_t countdown = fileCount; countdown > 0; --countdown) {
            reportDone();
            memo.LendStorage(writer.TakeSpare());
            TPageReport page =
                ConvertPage(fileNames[countdown - 1], memo, workText, observer, sweep);
            AnsiString output = "./NewFile/" + page.Name;
            writer.Write(std::move(output), memo.TakeText(), std::move(page));
        }
        writer.Finish();
    } catch (...) {
        // The pages before the one that failed are written whole first; if one of them fails,
        // that error is the one the run ends with, as it would be had they been written in line.
        reportDone();
        writer.Finish();
        reportDone();
        throw;
    }
    reportDone();
}

namespace {

// The report: tab-separated with a header, so that it reads in a terminal and cuts with cut(1)
// or awk alike; a row that is no pair shows "-". Names are shown as the error box shows them,
// control characters (a tab among them) as their pictures, so a name cannot break a line.
class TReport : public TRunObserver {
public:
    TReport(std::ostream& out, std::ostream& err, const TPairRows& rows, std::int32_t pairCount)
        : FOut(out), FErr(err)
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

    void Warning(const std::string& text) override { FErr << "wordmill: " << text << '\n'; }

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
    std::ostream& FErr;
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
    if (leftOut > 0)
        err << "wordmill: " << leftOut << " more pages are left out: a run takes the first "
            << MaxFiles << " in byte order of their names\n";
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
    TReport report(out, err, rows, pairCount);
    int status = 0;
    try {
        TBatchRun(pairTexts, pairCount)
            .Run(fileNames.get(), fileCount, memo, workText, report, commandLine.DryRun);
    } catch (const std::exception& error) {
        err << ErrorText(error) << ".\n";
        status = 1;
    }
    report.Totals();
    return status;
}
