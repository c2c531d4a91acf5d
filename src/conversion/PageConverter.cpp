#include "conversion/PageConverter.h"

#include "conversion/LineBreaks.h"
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

using TCutBytes = TPageConverter::TCutBytes;

[[noreturn]] void ThrowTooLarge()
{
    throw EInvalidOperation(Messages::MemoTooLarge);
}

// The bytes other than LF that a piece may end right behind (TPageConverter::TCutBytes): no
// lead byte (of Leads(), which holds neither CR nor LF), no CR, and none that a row's search text
// holds. Behind such a byte b the page is cut into two parts that the rows convert as they
// convert the page whole, and with the same counts:
// - b is no lead byte, so it ends a character whatever stands before it (a single byte, or the
//   second byte of a lead byte before it): the run of lead bytes before any later byte stops at b
//   (LeadRunBefore), so the line breaks (KindOfBreak) and the characters a match cuts
//   (CutsCharacter) are read behind b from the bytes behind b alone;
// - b is no CR, so no CR LF is cut in two, and a CR before b is a lone break in either part;
// - b stands in no search text, so no match of any row, in any row's pass, covers b: each pass
//   replaces before b and behind b apart (its leftmost match, and its scan, never reach across
//   b), leaves b where it is, and a match before b is followed by b in either part.
TCutBytes CutBytesOf(const TRowSet& rows)
{
    TCutBytes cuts{};
    for (std::size_t b = 0; b < cuts.size(); ++b)
        cuts[b] = b != Cr && b != Lf && !rows.Leads()[b];
    for (const TReplacePair& row : rows.Rows()) {
        for (const char byte : row.Search())
            cuts[static_cast<unsigned char>(byte)] = false;
    }
    return cuts;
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

// Where the next piece may end: right behind the last LF of what is read, or, where it holds
// none, behind the last byte that `cuts` marks (TPageConverter::CutBytes); 0 where there is no
// such place.
std::size_t LastCut(std::string_view bytes, const TCutBytes& cuts) noexcept
{
    if (const std::size_t lf = bytes.rfind('\n'); lf != std::string_view::npos)
        return lf + 1;
    for (std::size_t end = bytes.size(); end > 0; --end) {
        if (cuts[static_cast<unsigned char>(bytes[end - 1])])
            return end;
    }
    return 0;
}

// Reads the next piece of the page into `buffer` (whose first `held` bytes are read already) and
// says how many of its bytes to walk now: up to its last cut (LastCut), all at the page's end.
// `offset` is where the page's next unread byte is. A piece is `pieceSize` bytes, but for a line
// without a place to cut in it: that is read whole, once its end is found. `ended` is set once a
// read has also seen that the page ends where its size said.
std::size_t NextPiece(TPageSource& source, std::uint64_t& offset, AnsiString& buffer,
                      std::size_t& held, std::size_t pieceSize, const TCutBytes& cuts, bool& ended)
{
    const std::uint64_t size = source.Size();
    // Back to pieces of their size behind a long line (the storage stays).
    if (held <= pieceSize)
        ResizeUnfilled(buffer, pieceSize);
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, size - offset));
    // The page's last bytes, with a byte of room behind them: the read that takes them sees the
    // end as well, a call fewer for every page.
    if (count < buffer.size() - held && count == size - offset) {
        source.ReadLast(offset, buffer.data() + held, count);
        ended = true;
    } else {
        source.Read(offset, buffer.data() + held, count);
    }
    offset += count;
    held += count;
    if (offset == size)
        return held;
    if (const std::size_t cut = LastCut(std::string_view(buffer.data(), held), cuts); cut > 0)
        return cut;
    // A line longer than a piece, with no place to cut it: where it ends is found first, in
    // the page read on through the buffer, and then the line is read again into storage of its
    // size, the buffer gone first, so that the line is never held twice while it grows.
    const std::uint64_t lineStart = offset - held;
    std::uint64_t lineEnd = size;
    while (offset < size) {
        const auto more =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        source.Read(offset, buffer.data(), more);
        const std::string_view read(buffer.data(), more);
        const auto cut = std::find_if(read.begin(), read.end(), [&](char byte) {
            return byte == '\n' || cuts[static_cast<unsigned char>(byte)];
        });
        if (cut != read.end()) {
            lineEnd = offset + static_cast<std::size_t>(cut - read.begin()) + 1;
            break;
        }
        offset += more;
    }
    const auto line = static_cast<std::size_t>(lineEnd - lineStart);
    ReserveRoom(buffer, line, 0);
    ResizeUnfilled(buffer, line);
    source.Read(lineStart, buffer.data(), line);
    offset = lineEnd;
    held = line;
    return line;
}

// Reads the whole page a piece at a time through `buffer`, in pieces of `pieceSize` bytes, and
// walks each with walk(bytes, last), which says whether to go on; `last` is true for the piece
// that ends the page. What follows a piece's last cut is kept for the next. False where the walk
// stopped early; true once the page is walked and has ended where its size said.
template <typename TWalkPiece>
bool WalkPieces(TPageSource& source, AnsiString& buffer, std::size_t pieceSize,
                const TCutBytes& cuts, TWalkPiece&& walk)
{
    const std::uint64_t size = source.Size();
    std::uint64_t offset = 0;
    std::size_t held = 0;
    bool ended = false;
    while (offset < size || held > 0) {
        const std::size_t end = NextPiece(source, offset, buffer, held, pieceSize, cuts, ended);
        if (!walk(std::string_view(buffer.data(), end), offset == size && end == held))
            return false;
        std::memmove(buffer.data(), buffer.data() + end, held - end);
        held -= end;
    }
    if (!ended)
        source.ExpectEnd();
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
    : FRows(std::move(rows), leadBytes), FCapacity(capacity), FLimits(limits),
      FCutBytes(CutBytesOf(FRows))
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
    TWalkTally tally(FRows.Size(), storage.Pending);
    TWalked walked = TWalked::Done;
    if (whole) {
        walked = WalkBytes(*whole, out, tally, countCuts);
    } else {
        ReserveRoom(storage.Read, FLimits.PieceSize, 0);
        ResizeUnfilled(storage.Read, FLimits.PieceSize);
        const auto walkPiece = [&](std::string_view piece, bool last) {
            walked = WalkBytes(piece, out, tally, countCuts);
            if (walked != TWalked::Done || !sink)
                return walked == TWalked::Done;
            // Everything before a piece's end is settled (a stretch cut there is converted as it
            // would be whole: see CutBytesOf), so an output that has passed the capacity there is
            // certain to fail; the walk itself sees only what the storage holds.
            if (out.Total() > FCapacity) {
                walked = TWalked::PastCapacity;
                return false;
            }
            // The last piece's output goes with the closing CR LF, in one write.
            if (!last)
                out.Flush(*sink);
            return true;
        };
        WalkPieces(source, storage.Read, FLimits.PieceSize, FCutBytes, walkPiece);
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
            // takes as its second byte. A stretch that ends a piece within a line, behind a byte
            // b of FCutBytes, goes on in the next piece, yet goesOn is false for it, and the
            // next piece's first stretch is converted apart from it: the same bytes and counts as
            // ApplyRows of the two together, as no search text holds b: no match covers b, so b
            // stays the last byte of `stretch` in every row's pass, no match ends where
            // `stretch` ends, and goesOn decides nothing; and ApplyRows of the two together
            // replaces on either side of b apart (CutBytesOf).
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
        WalkPieces(source, buffer, FLimits.PieceSize, FCutBytes, [&](std::string_view piece, bool) {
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
