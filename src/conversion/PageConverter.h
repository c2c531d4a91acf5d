#pragma once

#include "conversion/ReplaceEngine.h"
#include "conversion/RowSet.h"
#include "conversion/Walk.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TPageSource;
struct TWalkTally;

// How a page went through the converter, decided in one place (TPageConverter::RouteOf) and
// reported with the page, so that tests and benchmarks can tell which way a page took.
enum class TPageRoute {
    RowByRow,  // rows that can never go in one walk: the page read whole, ConvertRowByRow
    WholeWalk, // the page read whole and walked in one go
    Pieces,    // the page read and walked in pieces, each cut right behind an LF, or, in a line
               // longer than a piece, behind a byte that no search text holds (CutBytes)
};

// Where the output of a page read in pieces goes as it is made, a piece at a time, so that a
// large page's output is never held whole nor written in one go. What it raises ends the
// conversion and goes to its caller.
class TOutputSink {
public:
    virtual ~TOutputSink() = default;
    virtual void Put(std::string_view bytes) = 0;
};

// A converted page: its output, closing CR LF included, and what the rows did to it.
struct TConvertedPage {
    // The output; empty where it went to a sink (Streamed).
    AnsiString Text;
    // The bytes of the output that went to a sink.
    std::uint64_t Streamed = 0;
    // One entry per row: its replacements, and those of them that cut a two-byte character
    // (counted only where asked; zeros otherwise), as ConvertRowByRow counts them.
    std::vector<std::size_t> Counts;
    std::vector<std::size_t> Cuts;
    TPageRoute Route = TPageRoute::WholeWalk;
    // The stretches of a walked page that went to the rows alone (ApplyRows): those where rows
    // met, and lines too long for a walk to keep what it took on them.
    std::size_t Handed = 0;
};

// Storage a converter works in, kept by its caller between pages so that pages of about one size
// go through buffers of one size: the output's storage (taken by the page, given back by the
// caller once the page is written) and the storage the page's bytes are read into.
struct TPageStorage {
    AnsiString Output;
    AnsiString Read;
    // What a walk of many rows keeps on a stretch.
    TWalkPending Pending{};
};

// The conversion of whole pages, as fast as the rows allow and always with ConvertRowByRow's
// bytes, counts and errors. It owns every choice of how a page goes:
// - the route (RouteOf): rows that can never go in one walk (TRowSet::Walkable: among them a set
//   of many rows that could meet in too many ways to look for) go row by row, the page read
//   whole, each row one pass over it; otherwise a page of up to WholePageLimit bytes is read
//   whole and walked in one go, and a larger one is read and walked in pieces of about PieceSize
//   bytes, each cut right behind an LF, or behind a byte of CutBytes where a piece holds none, so
//   that it is held about once beside its output (a line with no place to cut it in is read
//   whole); a walk of more than TRowSet::FewRows rows finds them through the trie of their
//   search texts;
// - a stretch where the rows meet goes row by row alone (ApplyRows), the rest of the page stays
//   in the walk (RowSet.cpp says why that is the same); so does a line on which a walk would
//   have to keep more than TWalk::MaxTaken replacements, so that no line takes memory without
//   bound beside its output;
// - the output's storage (TOutputBuffer in PageConverter.cpp) is sized for a page's likely
//   growth, and grows by half while it is small; a page whose output grows large is counted
//   first (a walk that only counts, over the whole page), so that one whose output would pass the
//   capacity is refused before its storage grows large, and one that fits grows its storage once
//   more, to its exact size.
// The walk only says why it stopped (TWalk::TStop); the converter decides what follows.
//
// Memory: the page's bytes (or a piece of them) and its output; while a growing page is counted,
// a second piece buffer. A piece that is a line with no place to cut it is that line, held once
// (and once more while the page is counted). The output storage keeps room for the closing CR LF.
//
// Errors: Convert raises EInvalidOperation(Messages::MemoTooLarge) where ConvertRowByRow would,
// and for a page larger than the capacity before anything is read or allocated; what the source
// raises (EReadError); std::bad_alloc. The storage then holds no useful text. Convert changes no
// state of the converter, so one converter can serve several threads at once.
class TPageConverter {
public:
    // Where a page stops being read whole, and its output stops growing as it goes. Two threads
    // that convert pages ahead each hold a page read whole and its output, about twice the page:
    // pieces of 64 KiB keep that within four times the largest page on pages of 0.1 MiB as well
    // (128 KiB pieces left those read whole, at four times). Small pieces stay in the processor's
    // caches while they are walked and written: runs on pages of 8-30 MiB and on the Debian
    // pages took no longer than in pieces of 8 MiB with pages of up to 32 MiB read whole; a page
    // of 200 MB took 5 % longer than in pieces of 128 KiB, for the calls of twice the pieces.
    struct TLimits {
        std::size_t WholePageLimit = std::size_t{64} << 10;
        std::size_t PieceSize = std::size_t{64} << 10;
        std::size_t LargeOutput = std::size_t{64} << 20;
    };

    // Bytes behind which a piece may end where it holds no LF: true for a byte that is no lead
    // byte, no CR and in no row's search text (PageConverter.cpp says why the rows then convert
    // the two parts as they convert them together).
    using TCutBytes = std::array<bool, 256>;

    // The rows in row order (applied last first); `limits` lets tests cut small pages.
    TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                   std::size_t capacity);
    TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                   std::size_t capacity, TLimits limits);

    std::size_t Rows() const noexcept { return FRows.Size(); }

    // The route a page of `size` bytes takes.
    TPageRoute RouteOf(std::uint64_t size) const noexcept;

    // The page `source` gives, converted. Its output goes into storage.Output's storage where
    // that is large enough; the page's bytes are read through storage.Read. With countCuts the
    // replacements that cut a two-byte character are counted too. With a `sink`, the output of
    // a page read in pieces goes there as it is made, behind each piece, its closing CR LF last,
    // and none of it into the page's Text: the page is then held about twice a piece, whatever
    // its size (but for a line longer than a piece with no byte of CutBytes in it, which is held
    // whole, once). A page that fails may have put some of its output into the sink first.
    TConvertedPage Convert(TPageSource& source, TPageStorage& storage, bool countCuts = false,
                           TOutputSink* sink = nullptr) const;

    const TLimits& Limits() const noexcept { return FLimits; }
    const TCutBytes& CutBytes() const noexcept { return FCutBytes; }

private:
    class TOutputBuffer;
    enum class TWalked { Done, PastCapacity, PastLimit };

    // The page walked whole or in pieces into `storage`, its output no larger than `limit` (0 for
    // no limit).
    std::optional<TConvertedPage> Walk(TPageSource& source, TPageStorage& storage, bool countCuts,
                                       TPageRoute route, std::size_t limit,
                                       TOutputSink* sink = nullptr) const;
    // Walks `bytes` into `out` (a buffer, or a count), the stretches for the rows row by row.
    template <typename TOut>
    TWalked WalkBytes(std::string_view bytes, TOut& out, TWalkTally& tally, bool countCuts) const;
    // The length of the output of the whole page, closing CR LF included, with every row's
    // replacements, raising where the output is certain to pass the capacity.
    // `page` is the whole page where it is held, otherwise it is read from the source again.
    std::size_t CountOutput(TPageSource& source, std::optional<std::string_view> page) const;

    TRowSet FRows;
    std::size_t FCapacity;
    TLimits FLimits;
    TCutBytes FCutBytes;
};
