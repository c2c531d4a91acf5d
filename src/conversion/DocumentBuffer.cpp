#include "conversion/DocumentBuffer.h"

#include "conversion/LineBreaks.h"
#include "platform/Exceptions.h"

TDocumentBuffer::TDocumentBuffer(const TLeadByteSet& leadBytes, std::size_t capacity)
    : FLeadBytes(leadBytes), FCapacity(capacity)
{
}

void TDocumentBuffer::LoadDocument(const AnsiString& name)
{
    const TFileHandle file = OpenSourceFile(name);
    // Refused before the allocation, so a huge file cannot exhaust memory first.
    if (file.Size() > FCapacity)
        throw EInvalidOperation(Messages::MemoTooLarge);
    // The cleared buffer lends its storage to the file's bytes. A buffer that holds a text keeps
    // it until the load has succeeded.
    AnsiString bytes;
    if (FText.empty())
        bytes.swap(FText);
    const auto count = static_cast<std::size_t>(file.Size());
    // Room beyond the bytes lets the line breaks grow in place.
    ReserveRoom(bytes, count, LikelyGrowth(count));
    ResizeUnfilled(bytes, count);
    ReadWhole(file, bytes.data(), bytes.size());
    // Taking the new text over costs less than comparing it with the old one first, and the
    // bytes held afterwards are the same either way.
    FText = NormaliseWithin(std::move(bytes), FLeadBytes, FCapacity);
}

void TDocumentBuffer::AddLine(const AnsiString& line)
{
    // The program only ever adds a line to the empty buffer, and then the line goes into the
    // buffer's own storage, sized once. On a buffer that holds text the new line goes behind it,
    // as a line list would put it.
    if (FText.empty()) {
        FText.reserve(line.size() + 2);
    } else if (FText.size() < 2 || FText.compare(FText.size() - 2, 2, "\r\n") != 0) {
        FText += "\r\n";
    }
    FText += line;
    FText += "\r\n";
}

void TDocumentBuffer::AddLine(AnsiString&& line)
{
    if (!FText.empty()) {
        AddLine(static_cast<const AnsiString&>(line));
        return;
    }
    FText = std::move(line);
    FText += "\r\n";
}

void TDocumentBuffer::SaveDocument(const AnsiString& name,
                                   const TFileIdentities& keepUnchanged) const
{
    SaveText(name, FText, keepUnchanged);
}

void SaveText(const AnsiString& name, const AnsiString& text, const TFileIdentities& keepUnchanged,
              bool likelyNew)
{
    const TFileHandle file = CreateOutputFile(name, keepUnchanged, likelyNew);
    WriteWhole(file, text.data(), text.size());
}
