#include "conversion/PageConverter.h"

#include "conversion/PageSource.h"
#include "conversion/RowByRow.h"
#include "conversion/TextStorage.h"
#include "conversion/Walk.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

[[noreturn]] void ThrowTooLarge()
{
    throw EInvalidOperation(Messages::MemoTooLarge);
}

// Reads the whole page into `read`, with room behind it for its line breaks to grow in place.
void ReadWhole(TPageSource& source, AnsiString& read, std::size_t size)
{
    ReserveRoom(read, size, LikelyGrowth(size));
    // One byte more, within the room: a file sees its end in the read that takes its bytes.
    ResizeUnfilled(read, size + 1);
    source.ReadLast(0, read.data(), size);
    ResizeUnfilled(read, size);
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
// walks each with walk(bytes), which says whether to go on; what follows a piece's last LF is kept
// for the next. False where the walk stopped early.
template <typename TWalkPiece>
bool WalkPieces(TPageSource& source, AnsiString& buffer, TWalkPiece&& walk)
{
    const std::uint64_t size = source.Size();
    std::uint64_t offset = 0;
    std::size_t held = 0;
    while (offset < size || held > 0) {
        const std::size_t end = NextPiece(source, offset, buffer, held);
        if (!walk(std::string_view(buffer.data(), end)))
            return false;
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
    }
    return true;
}

} // namespace

// The output of a walked page and how it grows. While it is small, it grows by half each time, as
// any text does: a page of short lines and lone breaks outgrows its likely growth, and counting it
// would cost a second walk. The first time it would grow past LargeOutput, the whole page is
// counted, so that the one growth that follows is to the output's exact size, or, where the
// output would pass the capacity, none at all: a large text is never held twice while it grows,
// nor grown in vain.
class TPageConverter::TOutputBuffer {
public:
    enum class TRoom {
        Made,
        Refused,   // more than the page was counted to need: only a walk over a stretch where
                   // rows meet writes that, and the stretch goes to the rows instead
        PastLimit, // more than the caller's limit
    };

    // `text` has its room (its size) prepared; `limit` is 0 for none.
    TOutputBuffer(const TPageConverter& converter, AnsiString& text, TPageSource& source,
                  std::optional<std::string_view> page, std::size_t limit)
        : Cursor(text), FConverter(converter), FText(text), FSource(source), FPage(page),
          FLimit(limit)
    {
    }

    // Room for `needed` bytes in all. With `mayRefuse` false the text grows to hold them in any
    // case (within the limit).
    TRoom MakeRoom(std::size_t needed, bool mayRefuse = true)
    {
        // What the whole output needs, with what went to the sink already.
        const std::size_t total = FFlushed + needed;
        if (FLimit != 0 && total > FLimit)
            return TRoom::PastLimit;
        const std::size_t grown = std::max(needed, FText.size() / 2 * 3);
        if (FFinal == 0 && grown <= FConverter.FLimits.LargeOutput) {
            Grow(grown);
            return TRoom::Made;
        }
        if (FFinal == 0) {
            FFinal = FConverter.CountOutput(FSource, FPage);
        } else if (total > FFinal && mayRefuse && FConverter.FRows.CouldMeet()) {
            return TRoom::Refused;
        }
        Grow(std::max(needed, FFinal > FFlushed ? FFinal - FFlushed : 0));
        return TRoom::Made;
    }

    // Hands what is written so far to `sink`, and writes on from the start of the storage.
    void Flush(TOutputSink& sink)
    {
        const std::size_t written = Cursor.Written();
        sink.Put(std::string_view(FText.data(), written));
        FFlushed += written;
        Cursor.RewindTo(0);
    }

    // The output so far, what went to a sink included.
    std::size_t Total() const noexcept { return FFlushed + Cursor.Written(); }

    // Counts the page now, unless it is counted: before the rows take a long stretch, whose
    // output may grow far before they find it too long.
    void CountFirst()
    {
        if (FFinal == 0)
            FFinal = FConverter.CountOutput(FSource, FPage);
    }

    // Room for the closing CR LF, which the storage always keeps.
    bool MakeClosingRoom()
    {
        const std::size_t needed = Cursor.Written() + 2;
        if (FLimit != 0 && FFlushed + needed > FLimit)
            return false;
        if (Cursor.Room() < 2)
            Grow(needed);
        return true;
    }

    TOutputCursor Cursor;

private:
    void Grow(std::size_t size)
    {
        GrowTo(FText, Cursor.Written(), size);
        Cursor.Grown();
    }

    const TPageConverter& FConverter;
    AnsiString& FText;
    TPageSource& FSource;
    const std::optional<std::string_view> FPage; // the whole page, where it is held
    const std::size_t FLimit;
    std::size_t FFinal = 0;
    std::size_t FFlushed = 0; // handed to a sink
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

TPageRoute TPageConverter::RouteOf(std::uint64_t size) const noexcept
{
    if (!FRows.Walkable())
        return TPageRoute::RowByRow;
    return size <= FLimits.WholePageLimit ? TPageRoute::WholeWalk : TPageRoute::Pieces;
}

TConvertedPage TPageConverter::Convert(TPageSource& source, TPageStorage& storage, bool countCuts,
                                       TOutputSink* sink) const
{
    // Refused before anything is allocated, so a huge file cannot exhaust memory first.
    if (source.Size() > FCapacity)
        ThrowTooLarge();
    const TPageRoute route = RouteOf(source.Size());
    if (route != TPageRoute::RowByRow)
        return *Walk(source, storage, countCuts, route, 0,
                     route == TPageRoute::Pieces ? sink : nullptr);
    TConvertedPage page;
    page.Route = route;
    page.Counts.assign(FRows.Size(), 0);
    page.Cuts.assign(FRows.Size(), 0);
    ReadWhole(source, storage.Read, static_cast<std::size_t>(source.Size()));
    page.Text = ConvertRowByRow(std::move(storage.Read), FRows.Rows(), FRows.Leads(), FCapacity,
                                page.Counts.data(), countCuts ? page.Cuts.data() : nullptr);
    // The output's old storage takes the next page's bytes.
    storage.Read = std::move(storage.Output);
    return page;
}

std::optional<TConvertedPage> TPageConverter::Walk(TPageSource& source, TPageStorage& storage,
                                                   bool countCuts, TPageRoute route,
                                                   std::size_t limit, TOutputSink* sink) const
{
    const auto size = static_cast<std::size_t>(source.Size());
    std::optional<std::string_view> whole;
    if (route == TPageRoute::WholeWalk) {
        ReadWhole(source, storage.Read, size);
        whole = std::string_view(storage.Read.data(), size);
    }
    // Output that goes to a sink behind each piece is held a piece at a time.
    PrepareOutput(storage.Output, sink ? std::min(size, FLimits.PieceSize) : size);
    TOutputBuffer out(*this, storage.Output, source, whole, limit);
    TWalkTally tally(FRows.Size());
    TWalked walked = TWalked::Done;
    if (whole) {
        walked = WalkBytes(*whole, out, tally, countCuts);
    } else {
        ReserveRoom(storage.Read, FLimits.PieceSize, 0);
        ResizeUnfilled(storage.Read, FLimits.PieceSize);
        if (WalkPieces(source, storage.Read, [&](std::string_view piece) {
                walked = WalkBytes(piece, out, tally, countCuts);
                if (walked != TWalked::Done || !sink)
                    return walked == TWalked::Done;
                // Everything before a piece's end is settled (no stretch goes past an LF), so
                // an output that has passed the capacity there is certain to fail; the walk
                // itself sees only what the storage holds.
                if (out.Total() > FCapacity) {
                    walked = TWalked::PastCapacity;
                    return false;
                }
                out.Flush(*sink);
                return true;
            }))
            source.ExpectEnd();
    }
    if (walked == TWalked::PastLimit)
        return std::nullopt;
    if (walked == TWalked::PastCapacity)
        ThrowTooLarge();
    FRows.CheckLengths(size + tally.Lone, tally.Rows.data(), FCapacity);
    if (!out.MakeClosingRoom())
        return std::nullopt;
    out.Cursor.Write("\r\n", 2);

    TConvertedPage page;
    if (sink) {
        page.Streamed = out.Total();
        out.Flush(*sink);
        // The storage stays for the next page.
        out.Cursor.Finish();
    } else {
        out.Cursor.Finish();
        page.Text = std::move(storage.Output);
    }
    page.Counts = std::move(tally.Rows);
    if (countCuts)
        page.Cuts = std::move(tally.Cuts);
    else
        page.Cuts.assign(FRows.Size(), 0);
    page.Route = route;
    page.Handed = tally.Handed;
    return page;
}

template <typename TOut>
TPageConverter::TWalked TPageConverter::WalkBytes(std::string_view bytes, TOut& out,
                                                  TWalkTally& tally, bool countCuts) const
{
    constexpr bool counting = std::is_same_v<TOut, TOutputCount>;
    auto& cursor = [&]() -> auto&
    {
        if constexpr (counting)
            return out;
        else
            return out.Cursor;
    }
    ();
    TWalk walk(FRows, bytes, cursor, tally, FCapacity, countCuts);
    // The stretches handed to the rows go through one storage, which the rows work in.
    AnsiString stretch;
    TWalk::TStop stop = walk.Run();
    for (;;) {
        switch (stop) {
        case TWalk::TStop::Done:
            return TWalked::Done;
        case TWalk::TStop::PastCapacity:
            return TWalked::PastCapacity;
        case TWalk::TStop::NeedsRoom:
            if constexpr (!counting) {
                const auto room = out.MakeRoom(walk.Needed());
                if (room == TOutputBuffer::TRoom::PastLimit)
                    return TWalked::PastLimit;
                if (room == TOutputBuffer::TRoom::Made) {
                    stop = walk.Run();
                    break;
                }
                // Refused: the walk's stretch goes to the rows, and the bytes before it fit in what
                // the page was counted to need.
                while ((stop = walk.HandBack()) == TWalk::TStop::NeedsRoom) {
                    if (out.MakeRoom(walk.Needed(), false) == TOutputBuffer::TRoom::PastLimit)
                        return TWalked::PastLimit;
                }
            } else {
                throw std::logic_error("a count that asks for room");
            }
            break;
        case TWalk::TStop::ToRows: {
            const std::size_t begin = walk.StretchBegin();
            const std::size_t end = walk.StretchEnd();
            if constexpr (!counting) {
                if (end - begin >= TWalk::MaxTaken && FRows.CouldGrow())
                    out.CountFirst();
            }
            stretch.assign(bytes.substr(begin, end - begin));
            // A stretch before the end goes on with a CR or LF, which a lead byte at its end
            // takes as its second byte.
            stretch = ApplyRows(std::move(stretch), FRows.Rows(), FCapacity, tally.Rows.data(),
                                FRows.Leads(), countCuts ? tally.Cuts.data() : nullptr,
                                end < bytes.size());
            ++tally.Handed;
            if constexpr (!counting) {
                if (cursor.Room() < stretch.size() &&
                    out.MakeRoom(cursor.Written() + stretch.size(), false) ==
                        TOutputBuffer::TRoom::PastLimit)
                    return TWalked::PastLimit;
            }
            cursor.Write(stretch.data(), stretch.size());
            walk.SkipStretch();
            stop = walk.Run();
            break;
        }
        }
    }
}

std::size_t TPageConverter::CountOutput(TPageSource& source,
                                        std::optional<std::string_view> page) const
{
    TOutputCount count;
    TWalkTally tally(FRows.Size());
    TWalked walked = TWalked::Done;
    if (page) {
        walked = WalkBytes(*page, count, tally, false);
    } else {
        AnsiString buffer;
        ResizeUnfilled(buffer, FLimits.PieceSize);
        WalkPieces(source, buffer, [&](std::string_view piece) {
            walked = WalkBytes(piece, count, tally, false);
            return walked == TWalked::Done;
        });
    }
    if (walked != TWalked::Done)
        ThrowTooLarge();
    FRows.CheckLengths(static_cast<std::size_t>(source.Size()) + tally.Lone, tally.Rows.data(),
                       FCapacity);
    return count.Written() + 2;
}
