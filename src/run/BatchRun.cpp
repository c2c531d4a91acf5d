#include "BatchRun.h"

#include "CharsetNote.h"
#include "CodePage.h"
#include "Exceptions.h"
#include "FileAccess.h"
#include "OutputWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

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

void WarnOfOtherCharset(const AnsiString& name, std::string_view pageStart, TRunObserver& observer)
{
    if (auto note = OtherCharsetNote(name, pageStart, SystemCodePage()))
        observer.Warning(*note);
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
            WarnOfOtherCharset(page.Name, workText, observer);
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
            WarnOfOtherCharset(page.Name, std::string_view(buffer.data(), count), observer);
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
    // NewFile as the user has it now, made when missing; a failure shows as the error of the
    // first save. Every output goes into this open folder, whatever becomes of the name.
    TOutputFolder outputs("./NewFile", !dryRun);
    const TFileIdentities sources = IdentitiesOf(fileNames, fileCount);
    const std::optional<TSweep> sweep = TSweep::For(FPairs, memo.LeadBytes());
    const TSweep* sweeping = sweep ? &*sweep : nullptr;
    if (!dryRun) {
        WriteEach(fileNames, fileCount, memo, workText, observer, outputs, sources, sweeping);
        return;
    }
    for (std::int32_t countdown = fileCount; countdown > 0; --countdown) {
        const TPageReport page =
            ConvertPage(fileNames[countdown - 1], memo, workText, observer, sweeping);
        outputs.Check(page.Name, sources);
        observer.PageDone(page);
        memo.ClearDocument();
    }
}

void TBatchRun::WriteEach(const TFileNameSlot* fileNames, std::int32_t fileCount,
                          TDocumentBuffer& memo, AnsiString& workText, TRunObserver& observer,
                          TOutputFolder& outputs, const TFileIdentities& sources,
                          const TSweep* sweep) const
{
    TOutputWriter writer(outputs, sources);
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
            AnsiString output = page.Name;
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
