#pragma once

#include "conversion/TextStorage.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"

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

    // Hands the whole text over, for it to be worked on or saved elsewhere; the buffer is empty
    // afterwards. Taking it, rather than a copy, keeps a page from being held twice.
    AnsiString TakeText() noexcept { return std::exchange(FText, AnsiString()); }

    // The text becomes `text`, whole, as a conversion made it.
    void SetText(AnsiString text) noexcept { FText = std::move(text); }

    // Storage for the next page to be converted into, when the buffer is empty; its bytes are
    // dropped.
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
