#include "conversion/PageConverter.h"

#include "platform/Exceptions.h"
#include "conversion/PageSource.h"
#include "conversion/RowByRow.h"
#include "conversion/TextStorage.h"
#include "conversion/Walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

[[noreturn]] void ThrowTooLarge()
{
    throw EInvalidOperation(Messages::MemoTooLarge);
}

// Reads the whole page into `read`, with room behind it for its line breaks to grow in place.
void ReadWhole(TPageSource& source, AnsiString& read, std::size_t size)
{
    ReserveRoom(read, size, LikelyGrowth(size));
    ResizeUnfilled(read, size);
    source.Read(0, read.data(), size);
    source.ExpectEnd();
}

// Output storage for a page of `size` bytes: what the storage has, which is at least the page and
// its likely growth.
void PrepareOutput(AnsiString& out, std::size_t size)
{
    ReserveRoom(out, size, LikelyGrowth(size));
    ResizeUnfilled(out, out.capacity() - ClosingRoom);
}

// Reads the next piece of the page into `buffer` (whose first `held` bytes are read already) and
// says how many of its bytes to walk now: up to right behind its last LF, all at the page's end.
// `offset` is where the page's next unread byte is.
std::size_t NextPiece(TPageSource& source, std::uint64_t& offset, AnsiString& buffer,
                      std::size_t& held)
{
    const std::uint64_t size = source.Size();
    for (;;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, size - offset));
        source.Read(offset, buffer.data() + held, count);
        offset += count;
        held += count;
        if (offset == size)
            return held;
        // Behind an LF: no search text holds one, and an LF is never a lead byte, so the walk
        // decides everything in a piece, breaks included, from the piece's own bytes.
        const std::size_t lf = std::string_view(buffer.data(), held).rfind('\n');
        if (lf != std::string_view::npos)
            return lf + 1;
        // A line longer than a piece is held whole.
        GrowTo(buffer, held, buffer.size() * 2);
    }
}

// Reads the whole page a piece at a time through `buffer`, whose size is that of a piece, and
// walks each with walk(bytes), false where the output passed the capacity. What follows a piece's
// last LF is kept for the next.
template <typename TWalkPiece>
void WalkPieces(TPageSource& source, AnsiString& buffer, TWalkPiece&& walk)
{
    const std::uint64_t size = source.Size();
    std::uint64_t offset = 0;
    std::size_t held = 0;
    while (offset < size || held > 0) {
        const std::size_t end = NextPiece(source, offset, buffer, held);
        if (!walk(std::string_view(buffer.data(), end)))
            ThrowTooLarge();
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
    }
}

} // namespace

// The room of a walked page's output. While it is small, it grows by half each time, as any text
// does: a page of short lines and lone breaks outgrows its likely growth, and counting it would
// cost a second walk. The first time it would grow past LargeOutput, the whole page is counted, so
// that the one growth that follows is to the output's exact size, or, where the output would pass
// the capacity, none at all: a large text is never held twice while it grows, nor grown in vain.
class TPageConverter::TPageRoom final : public TOutputRoom {
public:
    // `limit`: past it the room gives up (TOutgrown); 0 for none.
    TPageRoom(const TPageConverter& converter, TPageSource& source,
              std::optional<std::string_view> page, std::size_t limit = 0)
        : FConverter(converter), FSource(source), FPage(page), FLimit(limit)
    {
    }

    bool MakeRoom(AnsiString& text, std::size_t written, std::size_t needed) override
    {
        if (FLimit != 0 && needed > FLimit)
            throw TOutgrown();
        const std::size_t grown = std::max(needed, text.size() / 2 * 3);
        if (FFinal == 0 && grown <= FConverter.FLimits.LargeOutput) {
            GrowTo(text, written, grown);
            return true;
        }
        if (FFinal == 0) {
            FFinal = FConverter.CountOutput(FSource, FPage);
        } else if (needed > FFinal && FConverter.FRows.CouldMeet()) {
            // The output is counted to its end, so only a walk over a stretch where the rows
            // meet writes more than that; it goes to the rows instead.
            return false;
        }
        GrowTo(text, written, std::max(needed, FFinal));
        return true;
    }

private:
    const TPageConverter& FConverter;
    TPageSource& FSource;
    const std::optional<std::string_view> FPage; // the whole page, where it is held
    const std::size_t FLimit;
    std::size_t FFinal = 0;
};

TPageConverter::TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                               std::size_t capacity)
    : TPageConverter(std::move(rows), leadBytes, capacity, TLimits())
{
}

TPageConverter::TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                               std::size_t capacity, TLimits limits)
    : FRows(std::move(rows), leadBytes), FCapacity(capacity), FLimits(limits)
{
}

void TPageConverter::Convert(TPageSource& source, AnsiString& out, std::size_t* counts,
                             AnsiString& read, std::size_t* cuts) const
{
    // Refused before anything is allocated, so a huge file cannot exhaust memory first.
    if (source.Size() > FCapacity)
        ThrowTooLarge();
    if (!FRows.Walkable()) {
        ReadWhole(source, read, static_cast<std::size_t>(source.Size()));
        AnsiString text =
            ConvertRowByRow(std::move(read), FRows.Rows(), FRows.Leads(), FCapacity, counts, cuts);
        // The output's old storage takes the next page's bytes.
        read = std::move(out);
        out = std::move(text);
        return;
    }
    TFound found;
    found.CountCuts = cuts != nullptr;
    if (source.Size() <= FLimits.WholePageLimit)
        WalkWhole(source, out, found, read);
    else
        WalkInPieces(source, out, found, read);
    AddCounts(found, counts, cuts);
}

bool TPageConverter::ConvertWithin(TPageSource& source, AnsiString& out, std::size_t* counts,
                                   AnsiString& read, std::size_t* cuts,
                                   std::size_t outputLimit) const
{
    if (!FRows.Walkable() || source.Size() > FLimits.WholePageLimit ||
        source.Size() + LikelyGrowth(static_cast<std::size_t>(source.Size())) > outputLimit)
        return false;
    TFound found;
    found.CountCuts = cuts != nullptr;
    try {
        WalkWhole(source, out, found, read, outputLimit);
    } catch (const TOutgrown&) {
        return false;
    }
    AddCounts(found, counts, cuts);
    return true;
}

void TPageConverter::AddCounts(const TFound& found, std::size_t* counts,
                               std::size_t* cuts) const noexcept
{
    for (std::size_t j = 0; j < FRows.Size(); ++j) {
        if (counts)
            counts[j] += found.Rows[j];
        if (cuts)
            cuts[j] += found.Cuts[j];
    }
}

void TPageConverter::WalkWhole(TPageSource& source, AnsiString& out, TFound& found,
                               AnsiString& read, std::size_t outputLimit) const
{
    const auto size = static_cast<std::size_t>(source.Size());
    ReadWhole(source, read, size);
    const std::string_view page(read.data(), size);
    PrepareOutput(out, size);
    TPageRoom room(*this, source, page, outputLimit);
    TOutputCursor cursor(out, room);
    if (!WalkBytes(page, cursor, found))
        ThrowTooLarge();
    Finish(size, found, cursor);
}

void TPageConverter::WalkInPieces(TPageSource& source, AnsiString& out, TFound& found,
                                  AnsiString& read) const
{
    const auto size = static_cast<std::size_t>(source.Size());
    PrepareOutput(out, size);
    TPageRoom room(*this, source, std::nullopt);
    TOutputCursor cursor(out, room);
    ReserveRoom(read, FLimits.PieceSize, 0);
    ResizeUnfilled(read, FLimits.PieceSize);
    WalkPieces(source, read,
               [&](std::string_view piece) { return WalkBytes(piece, cursor, found); });
    source.ExpectEnd();
    Finish(size, found, cursor);
}

template <typename TCursor>
bool TPageConverter::WalkBytes(std::string_view bytes, TCursor& out, TFound& found) const
{
    TWalk walk(FRows, bytes, out, FCapacity, found.CountCuts);
    // The stretches handed back go through one storage, which the rows work in.
    AnsiString stretch;
    for (;;) {
        const TWalk::TStop stop = walk.Run();
        if (stop == TWalk::TStop::RowsMet) {
            const std::size_t begin = walk.MetBegin();
            stretch.assign(bytes.substr(begin, walk.MetEnd() - begin));
            // A stretch before the end goes on with a CR or LF, which a lead byte at its end
            // takes as its second byte.
            stretch =
                ApplyRows(std::move(stretch), FRows.Rows(), FCapacity, found.Rows, FRows.Leads(),
                          found.CountCuts ? found.Cuts : nullptr, walk.MetEnd() < bytes.size());
            out.Write(stretch.data(), stretch.size());
            walk.SkipStretch();
            continue;
        }
        for (std::size_t j = 0; j < FRows.Size(); ++j) {
            found.Rows[j] += walk.Found()[j];
            found.Cuts[j] += walk.Cuts()[j];
        }
        found.Lone += walk.LoneBreaks();
        return stop == TWalk::TStop::Done;
    }
}

std::size_t TPageConverter::CountOutput(TPageSource& source,
                                        std::optional<std::string_view> page) const
{
    TOutputCount count;
    TFound found;
    if (page) {
        if (!WalkBytes(*page, count, found))
            ThrowTooLarge();
    } else {
        AnsiString buffer;
        ResizeUnfilled(buffer, FLimits.PieceSize);
        WalkPieces(source, buffer,
                   [&](std::string_view piece) { return WalkBytes(piece, count, found); });
    }
    FRows.CheckLengths(static_cast<std::size_t>(source.Size()) + found.Lone, found.Rows, FCapacity);
    return count.Written() + 2;
}

void TPageConverter::Finish(std::size_t size, const TFound& found, TOutputCursor& out) const
{
    FRows.CheckLengths(size + found.Lone, found.Rows, FCapacity);
    out.Write("\r\n", 2);
    out.Finish();
}
