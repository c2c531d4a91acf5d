/*
 * Storage helpers for conversion texts: resizing without zero-filling where the library allows it,
 * reserving in the 64 KiB steps of StorageFor, and moving written bytes once into larger storage.
 */
#include "conversion/TextStorage.h"

#include <cstring>
#include <stdexcept>

void ResizeUnfilled(AnsiString& text, std::size_t size)
{
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The callback returns n, so all n bytes stay in the text unwritten.
    text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
#else
    text.resize(size);
#endif
}

AnsiString UnfilledText(std::size_t size)
{
    AnsiString text;
    text.reserve(size + ClosingRoom);
    ResizeUnfilled(text, size);
    return text;
}

void ReserveRoom(AnsiString& text, std::size_t size, std::size_t growth)
{
    if (text.capacity() >= size + growth)
        return;
    // Frees the old storage, and its contents, before reserving.
    AnsiString().swap(text);
    text.reserve(StorageFor(size, growth));
}

void GrowTo(AnsiString& text, std::size_t keep, std::size_t size)
{
    if (text.capacity() >= size + ClosingRoom) {
        ResizeUnfilled(text, size);
        return;
    }
    AnsiString larger = UnfilledText(size);
    // Only the first `keep` bytes are carried over.
    std::memcpy(larger.data(), text.data(), keep);
    text.swap(larger);
}

void TOutputCursor::Overrun()
{
    throw std::logic_error("a write past the room of its text");
}
