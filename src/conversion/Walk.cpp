#include "conversion/Walk.h"

#include "conversion/LineBreaks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What every walk keeps, whatever its number of rows and wherever it writes.
class TWalk::TImpl {
public:
    virtual ~TImpl() = default;
    virtual TStop Run() = 0;
    virtual void SkipStretch() noexcept = 0;

    std::array<std::size_t, TRowSet::MaxRows> Found{};
    std::array<std::size_t, TRowSet::MaxRows> Cuts{};
    std::size_t Lone = 0;
    std::size_t MetBegin = 0;
    std::size_t MetEnd = 0;
};

namespace {

bool HasLeads(const TLeadByteSet& leads) noexcept
{
    for (const bool lead : leads) {
        if (lead)
            return true;
    }
    return false;
}

// Blocks whose masks are made in one call.
constexpr std::size_t StepBlocks = 4;
constexpr std::size_t StepSize = StepBlocks * MaskBlock;

// The walk for RowCount rows, the number known to the compiler so that the look at each row
// unrolls and keeps its bytes in registers.
template <std::size_t RowCount, typename TCursor> class TWalkOf final : public TWalk::TImpl {
public:
    TWalkOf(const TRowSet& rows, std::string_view bytes, TCursor& out, std::size_t capacity,
            bool countCuts)
        : FRows(rows), FBytes(bytes.data()),
          FIn(reinterpret_cast<const unsigned char*>(bytes.data())), FSize(bytes.size()),
          FFilter(rows.Filter()), FMasks(FilterMasksFor(rows.Filter())), FOut(out),
          FCapacity(capacity), FStretchOut(out.Written()),
          FCounting(countCuts && HasLeads(rows.Leads())), FKeepsTaken(rows.CouldMeet() || FCounting)
    {
    }

    TWalk::TStop Run() override
    {
        try {
            return Walk();
        } catch (const TRoomRefused&) {
            // Only a stretch that rows may meet on can outgrow the room its page was counted to
            // need: the walk wrote more there than the rows will.
            if (!FRows.CouldMeet())
                throw;
            return HandBack();
        }
    }

    void SkipStretch() noexcept override
    {
        FWritten = MetEnd;
        FNext = MetEnd;
        if (MetEnd >= FStep + StepSize) {
            FStep = MetEnd;
            FStepMasked = false;
        }
        BeginStretch(MetEnd);
    }

private:
    TWalk::TStop Walk()
    {
        for (; FStep < FSize; FStep += StepSize) {
            // A walk that goes on behind a stretch it handed back goes on in the step it was in,
            // whose masks it has already.
            if (!FStepMasked) {
                if (FStep + StepSize + FFilter.Reach - 1 <= FSize) {
                    FMasks(FIn + FStep, FFilter, FStepMasks, StepBlocks);
                } else {
                    for (std::size_t b = 0; b < StepBlocks; ++b)
                        FStepMasks[b] =
                            FStep + b * MaskBlock < FSize
                                ? FilterMaskNearEnd(FIn, FSize, FStep + b * MaskBlock, FFilter)
                                : 0;
                }
                FStepMasked = true;
            }
            for (std::size_t b = 0; b < StepBlocks; ++b) {
                const std::size_t block = FStep + b * MaskBlock;
                std::uint64_t mask = FStepMasks[b];
                if (FNext > block)
                    mask = FNext - block >= MaskBlock
                               ? 0
                               : mask & (~std::uint64_t{0} << (FNext - block));
                for (; mask != 0; mask &= mask - 1) {
                    const std::size_t p = block + static_cast<std::size_t>(std::countr_zero(mask));
                    FNext = p + 1;
                    if (p < FWritten) // inside a replacement
                        continue;
                    if (FIn[p] != Cr && FIn[p] != Lf) {
                        Candidate(p);
                    } else if (p >= FSettled) {
                        if (!StretchEnds(p))
                            return TWalk::TStop::RowsMet;
                        Break(p);
                    }
                }
                // What is written up to the stretch being walked is the start of the text the last
                // row leaves, so once that passes the capacity the error is certain; stopping here
                // keeps a growing page from taking memory without bound. A stretch the rows may
                // meet on goes to the rows instead, who say whether it really is too long.
                if (FOut.Written() > FCapacity) {
                    if (!FRows.CouldMeet() || FStretchOut > FCapacity)
                        return TWalk::TStop::PastCapacity;
                    return HandBack();
                }
            }
            FStepMasked = false;
        }
        if (!StretchEnds(FSize))
            return TWalk::TStop::RowsMet;
        FOut.Write(FBytes + FWritten, FSize - FWritten);
        FWritten = FSize;
        FNext = FSize;
        return FOut.Written() > FCapacity ? TWalk::TStop::PastCapacity : TWalk::TStop::Done;
    }

    // The stretch that began at FStretchBegin ends at p; false, with the stretch handed back,
    // when rows meet on it.
    bool StretchEnds(std::size_t p)
    {
        if (!FRows.CouldMeet()) {
            FTaken.Clear();
            return true;
        }
        if (FTaken.Empty() ||
            !FRows.RowsMeet(std::string_view(FBytes, FSize), FStretchBegin, p, FTaken.All())) {
            FTaken.Clear();
            return true;
        }
        HandBackTo(p);
        return false;
    }

    // Hands back the stretch being walked, whether or not rows meet on it: it goes row by row
    // as a whole, which is always right.
    TWalk::TStop HandBack()
    {
        std::size_t end = FStretchBegin;
        while (end < FSize && FIn[end] != Cr && FIn[end] != Lf)
            ++end;
        HandBackTo(end);
        return TWalk::TStop::RowsMet;
    }

    void HandBackTo(std::size_t p)
    {
        for (const TRowSet::TTaken& taken : FTaken.All()) {
            --Found[taken.Row];
            Cuts[taken.Row] -= taken.Cuts;
        }
        FTaken.Clear();
        FOut.RewindTo(FStretchOut);
        FWritten = FStretchWritten;
        // The bytes before the stretch that were not written yet go out as they are: a CR LF, or
        // bytes with no event in them.
        FOut.Write(FBytes + FWritten, FStretchBegin - FWritten);
        FWritten = FStretchBegin;
        MetBegin = FStretchBegin;
        MetEnd = p;
        FNext = p;
    }

    void BeginStretch(std::size_t at)
    {
        FStretchBegin = at;
        FStretchWritten = FWritten;
        FStretchOut = FOut.Written();
    }

    void Break(std::size_t p)
    {
        const TBreakKind kind = KindOfBreak(FIn, FSize, p, FRows.Leads());
        if (kind == TBreakKind::Lone) {
            // The break byte itself goes out with the bytes before it; only its partner is
            // written alone.
            if (FIn[p] == Lf) {
                FOut.WritePage(FBytes + FWritten, p - FWritten, FBytes + FSize);
                FOut.Put(static_cast<char>(Cr));
                FWritten = p;
            } else {
                FOut.WritePage(FBytes + FWritten, p + 1 - FWritten, FBytes + FSize);
                FOut.Put(static_cast<char>(Lf));
                FWritten = p + 1;
            }
            ++Lone;
        }
        FSettled = BreakEnd(kind, p);
        BeginStretch(FSettled);
    }

    void Candidate(std::size_t p)
    {
        // Rows in their order, those whose search text begins with this byte only.
        for (unsigned rows = FRows.RowsBeginningWith(FIn[p]); rows != 0; rows &= rows - 1) {
            const auto r = static_cast<std::size_t>(std::countr_zero(rows));
            // r >= RowCount never holds, as no row beyond the set begins with any byte; saying so
            // is how the compiler learns the bound, and the walks of no row and of one row come
            // out the shorter for it.
            if (r >= RowCount || FFilter.LastAt[r] >= FSize - p ||
                FIn[p + FFilter.LastAt[r]] != FFilter.Last[r])
                continue;
            const TReplacePair& row = FRows.Rows()[r];
            const std::size_t m = row.Search().size();
            if (!Matches(p, r, m))
                continue;
            FOut.WritePage(FBytes + FWritten, p - FWritten, FBytes + FSize);
            FOut.WriteShort(FRows.PaddedReplacement(r), row.Replacement().size());
            FWritten = p + m;
            ++Found[r];
            if (FKeepsTaken) {
                TRowSet::TTaken& taken = FTaken.Add({p, r});
                if (FCounting && FRows.CutsAt(std::string_view(FBytes, FSize), FStretchBegin,
                                              FTaken.All(), FTaken.Size() - 1)) {
                    taken.Cuts = true;
                    ++Cuts[r];
                }
            }
            return;
        }
    }

    // Whether row r's search text, m bytes, stands at p (its first and last bytes do).
    bool Matches(std::size_t p, std::size_t r, std::size_t m) const noexcept
    {
        const char* search = FRows.PaddedSearch(r);
#if defined(__SSE2__)
        // Most search texts are short, and most pages have 16 bytes to read here.
        if (m <= 16 && FSize - p >= 16) {
            const __m128i page = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FBytes + p));
            const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(search));
            const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(page, text)));
            const unsigned needed = (1u << m) - 1;
            return (same & needed) == needed;
        }
#endif
        // A call to memcmp costs more than the few bytes of a typical search text.
        std::size_t same = 1;
        while (same < m && FBytes[p + same] == search[same])
            ++same;
        return same == m;
    }

    const TRowSet& FRows;
    const char* const FBytes;
    const unsigned char* const FIn;
    const std::size_t FSize;
    const TByteFilter& FFilter;
    const TFilterMasks FMasks;
    TCursor& FOut;
    const std::size_t FCapacity;
    std::size_t FStep = 0; // where the step being walked begins
    bool FStepMasked = false;
    std::uint64_t FStepMasks[StepBlocks] = {};
    std::size_t FNext = 0;    // the next position to look at
    std::size_t FWritten = 0; // every byte before it is in the output, or replaced there
    std::size_t FSettled = 0; // every break before it has been dealt with
    // The stretch being walked, and where the output stood when it began.
    std::size_t FStretchBegin = 0;
    std::size_t FStretchWritten = 0;
    std::size_t FStretchOut;
    // Whether the replacements that cut a character are counted, and the walk keeps what it took
    // on each stretch (for that, or for RowsMeet).
    const bool FCounting;
    const bool FKeepsTaken;
    // What the walk took on this stretch. A dense page has a replacement every few bytes, so the
    // storage stays from stretch to stretch and grows only where a stretch has more.
    class TTakenList {
    public:
        bool Empty() const noexcept { return FSize == 0; }
        std::size_t Size() const noexcept { return FSize; }
        std::span<const TRowSet::TTaken> All() const noexcept { return {FItems.data(), FSize}; }
        void Clear() noexcept { FSize = 0; }
        TRowSet::TTaken& Add(const TRowSet::TTaken& taken)
        {
            if (FSize == FItems.size())
                FItems.resize(std::max<std::size_t>(64, FItems.size() * 2));
            return FItems[FSize++] = taken;
        }

    private:
        std::vector<TRowSet::TTaken> FItems;
        std::size_t FSize = 0;
    };
    TTakenList FTaken;
};

template <typename TCursor, std::size_t... Counts>
std::unique_ptr<TWalk::TImpl> WalkFor(const TRowSet& rows, std::string_view bytes, TCursor& out,
                                      std::size_t capacity, bool countCuts,
                                      std::index_sequence<Counts...>)
{
    std::unique_ptr<TWalk::TImpl> walk;
    (void)((rows.Size() == Counts && (walk = std::make_unique<TWalkOf<Counts, TCursor>>(
                                          rows, bytes, out, capacity, countCuts),
                                      true)) ||
           ...);
    return walk;
}

} // namespace

TWalk::TWalk(const TRowSet& rows, std::string_view bytes, TOutputCursor& out, std::size_t capacity,
             bool countCuts)
    : FImpl(WalkFor(rows, bytes, out, capacity, countCuts,
                    std::make_index_sequence<TRowSet::MaxRows + 1>{}))
{
}

TWalk::TWalk(const TRowSet& rows, std::string_view bytes, TOutputCount& out, std::size_t capacity,
             bool countCuts)
    : FImpl(WalkFor(rows, bytes, out, capacity, countCuts,
                    std::make_index_sequence<TRowSet::MaxRows + 1>{}))
{
}

TWalk::~TWalk() = default;

TWalk::TStop TWalk::Run()
{
    return FImpl->Run();
}

std::size_t TWalk::MetBegin() const noexcept
{
    return FImpl->MetBegin;
}

std::size_t TWalk::MetEnd() const noexcept
{
    return FImpl->MetEnd;
}

void TWalk::SkipStretch() noexcept
{
    FImpl->SkipStretch();
}

const std::size_t* TWalk::Found() const noexcept
{
    return FImpl->Found.data();
}

const std::size_t* TWalk::Cuts() const noexcept
{
    return FImpl->Cuts.data();
}

std::size_t TWalk::LoneBreaks() const noexcept
{
    return FImpl->Lone;
}
