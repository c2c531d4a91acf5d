#include "DocumentBuffer.h"

#include "Exceptions.h"
#include "LineBreaks.h"

TDocumentBuffer::TDocumentBuffer(const TLeadByteSet& leadBytes, std::size_t capacity)
    : FLeadBytes(leadBytes), FCapacity(capacity)
{
}

TFileHandle TDocumentBuffer::OpenSource(const AnsiString& name) const
{
    TFileHandle file = OpenSourceFile(name);
    // Refused before the allocation, so a huge file cannot exhaust memory first.
    if (file.Size() > FCapacity)
        throw EInvalidOperation(Messages::MemoTooLarge);
    return file;
}

void TDocumentBuffer::ReadOpened(const TFileHandle& file, AnsiString& bytes)
{
    // Room beyond the bytes lets the line breaks grow in place.
    const auto count = static_cast<std::size_t>(file.Size());
    ReserveRoom(bytes, count, count / 16);
    ResizeUnfilled(bytes, count);
    ReadWhole(file, bytes.data(), bytes.size());
}

void TDocumentBuffer::LoadDocument(const AnsiString& name)
{
    // The cleared buffer lends its storage to the file's bytes: a batch then reads every page
    // into memory the pages before it have used already, instead of new memory each time. A
    // buffer that holds a text keeps it until the load has succeeded.
    AnsiString bytes;
    if (FText.empty())
        bytes.swap(FText);
    ReadOpened(OpenSource(name), bytes);
    TakeSource(std::move(bytes));
}

void TDocumentBuffer::TakeSource(AnsiString bytes)
{
    // The breaks are counted before the text grows, so a page whose normalised text would pass
    // the capacity is refused before any memory is taken for that text.
    const TLineBreakGrowth growth = CountLineBreakGrowth(bytes, FLeadBytes);
    if (bytes.size() > FCapacity || growth.Extra > FCapacity - bytes.size())
        throw EInvalidOperation(Messages::MemoTooLarge);
    AnsiString text = NormaliseLineBreaks(std::move(bytes), FLeadBytes, growth);
    // Taking the new text over costs less than comparing it with the old one first, and the
    // bytes held afterwards are the same either way.
    FText = std::move(text);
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

void ResizeUnfilled(AnsiString& text, std::size_t size)
{
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
#else
    text.resize(size);
#endif
}

void SaveText(const AnsiString& name, const AnsiString& text, const TFileIdentities& keepUnchanged,
              bool likelyNew)
{
    const TFileHandle file = CreateOutputFile(name, keepUnchanged, likelyNew);
    WriteWhole(file, text.data(), text.size());
}
