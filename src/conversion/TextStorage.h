#pragma once

#include "platform/AnsiString.h"

#include <cstddef>

// How the conversion holds its texts: storage sized ahead of the writing, in one size for pages
// of about one size, without zero-filling, with room kept for the line break every output ends
// with. Errors: std::bad_alloc and std::length_error where storage cannot be had; a
// TOutputCursor raises std::logic_error for a write it has no room for, which its writer makes
// sure of first (a fault in the writer, never a way to go on).

// Room every storage a conversion makes keeps beyond its text: the CR LF an output ends with
// then goes in without moving a text that may be as large as the capacity.
inline constexpr std::size_t ClosingRoom = 2;

// Sets the text's size without writing the bytes it gains, which the caller fills: zeroing them
// would touch every page of a large text first, for nothing.
void ResizeUnfilled(AnsiString& text, std::size_t size);

// A new text of `size` bytes, not filled, in storage reserved for that size and the closing room:
// for a text whose final size is known, made once.
AnsiString UnfilledText(std::size_t size);

// What a page may grow by in its own storage without moving: a sixteenth covers the line breaks
// of a page of LF breaks, whose lines are longer than 16 bytes, and the usual replacements.
inline std::size_t LikelyGrowth(std::size_t size) noexcept
{
    return size / 16 + ClosingRoom;
}

// The capacity to reserve for a text of `size` bytes that may grow by up to `growth` bytes in
// place. With the terminating zero it comes to whole steps of 64 KiB, so the buffers that pages
// of about the same size go through all have one size, and each can take the place the one
// before it left in the heap rather than leave it behind as a hole. Never less than
// size + growth.
inline std::size_t StorageFor(std::size_t size, std::size_t growth) noexcept
{
    constexpr std::size_t step = std::size_t{64} << 10;
    const std::size_t storage = size + growth + 1;
    return storage + (step - storage % step) % step - 1;
}

// Makes sure `text` has storage for `size` bytes plus `growth`, in the steps of StorageFor. Storage
// that is too small goes first, with what it holds, so that the larger can take its place in the
// heap; the caller fills the text afterwards.
void ReserveRoom(AnsiString& text, std::size_t size, std::size_t growth);

// Storage for exactly `size` bytes and the closing room, the bytes before `keep` kept: one move of
// what is written so far into the final storage, so that a large text is never held in two full
// copies while it grows.
void GrowTo(AnsiString& text, std::size_t keep, std::size_t size);

// Where a conversion writes: a cursor into a text sized ahead of the writing, cut to what was
// written at the end. The cursor never grows the text: its writer looks at Room() before each
// step and stops where there is too little, for the text's owner to decide how far it grows
// (TPageConverter) and then to call Grown. The cursor's few fixed moves of more bytes than it
// takes use room beyond the cursor only where the text has it.
class TOutputCursor {
public:
    // A cursor at the start of `out`, whose size is the room it has so far.
    explicit TOutputCursor(AnsiString& out) : FOut(out)
    {
        FBegin = FOut.data();
        FAt = FBegin;
        FEnd = FBegin + FOut.size();
    }

    std::size_t Written() const noexcept { return static_cast<std::size_t>(FAt - FBegin); }
    std::size_t Room() const noexcept { return static_cast<std::size_t>(FEnd - FAt); }

    void Write(const char* from, std::size_t count)
    {
        if (Room() < count)
            Overrun();
        __builtin_memcpy(FAt, from, count);
        FAt += count;
    }

    // Write for the page's own bytes, which are mostly a line of a few dozen: where at least 128
    // bytes can be read at `from` and written at the cursor, 128 go in eight fixed moves and the
    // cursor takes only `count` of them, the rest being overwritten later or cut off at the end.
    void WritePage(const char* from, std::size_t count, const char* pageEnd)
    {
        const std::size_t room = Room();
        if (count > 128 || room < 128 || static_cast<std::size_t>(pageEnd - from) < 128) {
            Write(from, count);
            return;
        }
        // Dense pages have an event every few bytes.
        if (count <= 32)
            __builtin_memcpy(FAt, from, 32);
        else
            __builtin_memcpy(FAt, from, 128);
        FAt += count;
    }

    // Write for a short text that can be read 32 bytes far (a padded replacement): one fixed move
    // of 32 bytes where there is the room, of which the cursor takes `count`.
    void WriteShort(const char* padded, std::size_t count)
    {
        if (count > 32 || Room() < 32) {
            Write(padded, count);
            return;
        }
        __builtin_memcpy(FAt, padded, 32);
        FAt += count;
    }

    // A walk's step that takes a replacement: `count` bytes of the page at `from`, which can be
    // read `readable` bytes far, and a padded text of `size` bytes behind them. Where both are at
    // most 32 bytes, the page can be read 32 bytes far and the cursor has room for 64, they go in
    // two fixed moves of 32 bytes after one test, which a dense page, with a replacement every
    // few bytes, takes nearly always; false, with nothing written, otherwise.
    bool WriteStep(const char* from, std::size_t count, std::size_t readable, const char* padded,
                   std::size_t size) noexcept
    {
        const std::size_t room = Room();
        if ((count > 32) | (size > 32) | (readable < 32) | (room < 64))
            return false;
        __builtin_memcpy(FAt, from, 32);
        FAt += count;
        __builtin_memcpy(FAt, padded, 32);
        FAt += size;
        return true;
    }

    // A walk's step at a line break: where `lone`, `count` bytes of the page at `from`, which can
    // be read `readable` bytes far, and `partner` behind them; otherwise nothing. Where the count
    // is at most 128, the page can be read 128 bytes far and the cursor has room for 160, the
    // bytes go in one fixed move (of 32 bytes, or of 128 for a line of text) whether or not the
    // cursor takes them, so that pages which mix CR LF with lone breaks cost no branch between
    // the two; false, with nothing written, otherwise.
    bool WriteBreak(const char* from, std::size_t count, std::size_t readable, char partner,
                    bool lone) noexcept
    {
        const std::size_t room = Room();
        if ((count > 128) | (readable < 128) | (room < 160))
            return false;
        if (count <= 32)
            __builtin_memcpy(FAt, from, 32);
        else
            __builtin_memcpy(FAt, from, 128);
        FAt[count] = partner;
        FAt += (count + 1) & (std::size_t{0} - lone);
        return true;
    }

    void Put(char byte)
    {
        if (FAt == FEnd)
            Overrun();
        *FAt++ = byte;
    }

    // Takes back what was written from `at` on.
    void RewindTo(std::size_t at) noexcept { FAt = FBegin + at; }

    // The text's storage has changed (it grew, what was written kept): the cursor goes on in it.
    void Grown() noexcept
    {
        const std::size_t done = Written();
        FBegin = FOut.data();
        FAt = FBegin + done;
        FEnd = FBegin + FOut.size();
    }

    // Cuts the text to what was written.
    void Finish() { FOut.resize(Written()); }

private:
    [[noreturn]] static void Overrun();

    AnsiString& FOut;
    char* FBegin;
    char* FAt;
    char* FEnd;
};

// The same interface, counting what would be written: a walk that only measures the output.
class TOutputCount {
public:
    std::size_t Written() const noexcept { return FWritten; }
    static constexpr std::size_t Room() noexcept { return ~std::size_t{0}; }
    void Write(const char*, std::size_t count) noexcept { FWritten += count; }
    void WritePage(const char*, std::size_t count, const char*) noexcept { FWritten += count; }
    void WriteShort(const char*, std::size_t count) noexcept { FWritten += count; }
    bool WriteStep(const char*, std::size_t count, std::size_t, const char*,
                   std::size_t size) noexcept
    {
        FWritten += count + size;
        return true;
    }
    bool WriteBreak(const char*, std::size_t count, std::size_t, char, bool lone) noexcept
    {
        FWritten += (count + 1) & (std::size_t{0} - lone);
        return true;
    }
    void Put(char) noexcept { ++FWritten; }
    void RewindTo(std::size_t at) noexcept { FWritten = at; }

private:
    std::size_t FWritten = 0;
};
