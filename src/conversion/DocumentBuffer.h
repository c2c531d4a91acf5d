#pragma once

#include "AnsiString.h"
#include "CodePage.h"
#include "FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// The document buffer through which every page passes on its way from source to output. It
// holds one text and keeps every byte of it, zero bytes included.
class TDocumentBuffer {
public:
    static constexpr std::size_t DefaultCapacity = 0x7FFFFFFE;

    explicit TDocumentBuffer(const TLeadByteSet& leadBytes, std::size_t capacity = DefaultCapacity);

    std::size_t Capacity() const noexcept { return FCapacity; }
    const TLeadByteSet& LeadBytes() const noexcept { return FLeadBytes; }

    // Replaces the text by the file's bytes with their line breaks normalised.
    // Raises EFOpenError when the file cannot be opened (the text stays as it was),
    // EInvalidOperation ("文字列の大きさが ﾒﾓ の制限を越えました") when the file or its normalised
    // text is larger than the capacity (nothing is allocated for an oversized file), and
    // EReadError when the file does not deliver its size in bytes.
    void LoadDocument(const AnsiString& name);

    // The whole text.
    AnsiString DocumentText() const { return FText; }
    const AnsiString& Text() const noexcept { return FText; }

    void ClearDocument() noexcept { FText.clear(); }

    // Adds a line to the empty buffer: the text becomes `line` followed by CR LF. The line's
    // storage is taken over when it is moved in.
    void AddLine(const AnsiString& line);
    void AddLine(AnsiString&& line);

    // Opens a source for its bytes to be read as they are, for a conversion that makes the whole
    // output from them at once, or in pieces. Raises EFOpenError, and EInvalidOperation for a
    // file larger than the capacity; the buffer's text is not touched.
    TFileHandle OpenSource(const AnsiString& name) const;
    // Reads the opened file whole into `bytes` (its storage used again when large enough).
    // Raises EReadError as LoadDocument does.
    static void ReadOpened(const TFileHandle& file, AnsiString& bytes);

    // The text becomes `bytes`, a file's bytes as ReadOpened read them, with their line breaks
    // normalised in their own storage: LoadDocument's second half. Raises EInvalidOperation when
    // the normalised text would be larger than the capacity; the text stays as it was then.
    void TakeSource(AnsiString bytes);

    // Hands the whole text over, for it to be worked on or saved elsewhere; the buffer is empty
    // afterwards. Taking it, rather than a copy, keeps a page from being held twice.
    AnsiString TakeText() noexcept { return std::exchange(FText, AnsiString()); }

    // The text becomes `text`, whole, as a conversion made it.
    void SetText(AnsiString text) noexcept { FText = std::move(text); }

    // Storage for the next load to read into, when the buffer is empty; its bytes are dropped.
    void LendStorage(AnsiString storage) noexcept
    {
        if (FText.empty() && storage.capacity() > FText.capacity()) {
            storage.clear();
            FText.swap(storage);
        }
    }

    // Writes the whole text to the file, created or replaced. Raises EFCreateError when it
    // cannot be created (see CreateOutputFile; nothing is written) and EWriteError when not every
    // byte reaches it (the file keeps what was written).
    void SaveDocument(const AnsiString& name, const TFileIdentities& keepUnchanged = {}) const;

private:
    TLeadByteSet FLeadBytes; // a copy: the code page it came from may be replaced meanwhile
    std::size_t FCapacity;
    AnsiString FText = "Memo1";
};

// Writes `text` whole to the file `name`, created or replaced: what SaveDocument does with the
// buffer's text. Raises EFCreateError (see CreateOutputFile; nothing written) and EWriteError
// (the file keeps what was written).
// `likelyNew` as CreateOutputFile takes it.
void SaveText(const AnsiString& name, const AnsiString& text,
              const TFileIdentities& keepUnchanged = {}, bool likelyNew = false);

// Sets the text's size without writing the bytes it gains, which the caller fills: zeroing them
// would touch every page of a large text first, for nothing.
void ResizeUnfilled(AnsiString& text, std::size_t size);

// The capacity to reserve for a text of `size` bytes that may grow by up to `growth` bytes in
// place. With the terminating zero it comes to whole steps of 64 KiB, so the buffers that pages
// of about the same size go through all have one size, and each can take the place the one
// before it left in the heap rather than leave it behind as a hole. Never less than
// size + growth; raises nothing.
inline std::size_t StorageFor(std::size_t size, std::size_t growth) noexcept
{
    constexpr std::size_t step = std::size_t{64} << 10;
    const std::size_t storage = size + growth + 1;
    return storage + (step - storage % step) % step - 1;
}

// Makes sure `text` has storage for `size` bytes plus `growth`, in the steps of StorageFor. Storage
// that is too small goes first, with what it holds, so that the larger can take its place in the
// heap; the caller fills the text afterwards.
inline void ReserveRoom(AnsiString& text, std::size_t size, std::size_t growth)
{
    if (text.capacity() >= size + growth)
        return;
    AnsiString().swap(text);
    text.reserve(StorageFor(size, growth));
}
