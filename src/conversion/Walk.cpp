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
    virtual TStop HandBack() = 0;
    virtual void SkipStretch() noexcept = 0;

    std::size_t StretchBegin = 0;
    std::size_t StretchEnd = 0;
    std::size_t Needed = 0;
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

// The row count of the walk of more than TRowSet::FewRows rows, which finds them through the
// set's trie.
constexpr std::size_t ManyRows = ~std::size_t{0};

// What a walk took on a stretch, row by row, until the stretch is settled: for a few rows, as
// many counts, looked at all; for many, only the rows taken are looked at, as a page has far more
// stretches than a stretch has replacements.
template <std::size_t RowCount> class TPending {
public:
    TPending(TWalkTally&, std::size_t) {}
    void Add(std::size_t row, std::size_t cuts) noexcept
    {
        ++FCounts[row];
        FCuts[row] += cuts;
        FAny = true;
    }
    // Most stretches of a page take nothing: their ends cost a test.
    void SettleInto(TWalkTally& tally) noexcept
    {
        if (!FAny)
            return;
        for (std::size_t r = 0; r < RowCount; ++r) {
            tally.Rows[r] += FCounts[r];
            tally.Cuts[r] += FCuts[r];
        }
        Drop();
    }
    void Drop() noexcept
    {
        FCounts = {};
        FCuts = {};
        FAny = false;
    }

private:
    std::array<std::size_t, RowCount> FCounts{};
    std::array<std::size_t, RowCount> FCuts{};
    bool FAny = false;
};

template <> class TPending<ManyRows> {
public:
    TPending(TWalkTally& tally, std::size_t rows)
        : FCounts(tally.Pending.Counts), FCuts(tally.Pending.Cuts), FTaken(tally.Pending.Rows)
    {
        FCounts.resize(rows, 0);
        FCuts.resize(rows, 0);
    }
    ~TPending() { Drop(); }
    TPending(const TPending&) = delete;
    TPending& operator=(const TPending&) = delete;
    void Add(std::size_t row, std::size_t cuts)
    {
        // The row is listed before it is counted: the storage outlives a walk that fails here,
        // and must be all zero again behind it (Drop).
        if (FCounts[row] == 0)
            FTaken.push_back(row);
        ++FCounts[row];
        FCuts[row] += cuts;
    }
    void SettleInto(TWalkTally& tally) noexcept
    {
        for (const std::size_t r : FTaken) {
            tally.Rows[r] += FCounts[r];
            tally.Cuts[r] += FCuts[r];
        }
        Drop();
    }
    void Drop() noexcept
    {
        for (const std::size_t r : FTaken) {
            FCounts[r] = 0;
            FCuts[r] = 0;
        }
        FTaken.clear();
    }

private:
    std::vector<std::size_t>& FCounts;
    std::vector<std::size_t>& FCuts;
    std::vector<std::size_t>& FTaken;
};

// The walk for RowCount rows, the number known to the compiler so that the look at each row
// unrolls and keeps its bytes in registers; or for ManyRows, through the set's trie.
template <std::size_t RowCount, typename TCursor> class TWalkOf final : public TWalk::TImpl {
    static constexpr bool Many = RowCount == ManyRows;

public:
    TWalkOf(const TRowSet& rows, std::string_view bytes, TCursor& out, TWalkTally& tally,
            std::size_t capacity, bool countCuts)
        : FRows(rows), FTally(tally), FBytes(bytes.data()),
          FIn(reinterpret_cast<const unsigned char*>(bytes.data())), FSize(bytes.size()),
          FFilter(FilterOf(rows)),
          FMasks(!Many || rows.Trie().PairFilter() ? FilterMasksFor(FFilter) : nullptr),
          FReach(Many ? TRowTrie::Reach : rows.Filter().Reach), FOut(out), FCapacity(capacity),
          FStretchOut(out.Written()), FCounting(countCuts && HasLeads(rows.Leads())),
          FKeepsTaken(rows.CouldMeet() || FCounting), FPending(tally, rows.Size())
    {
        // Some row of many is looked at exactly where the rows could meet.
        if (Many && rows.CouldMeet())
            FLookedRows = ~std::uint64_t{0};
        for (std::size_t r = 0; !Many && r < rows.Size(); ++r) {
            if (rows.Looked(r))
                FLookedRows |= std::uint64_t{1} << r;
        }
    }

    TWalk::TStop Run() override { return Walk(); }

    // The events of the walk's masks: those of the few rows, or of the pairs that many rows begin
    // with where the trie has so few (the trie's own masks otherwise, and this filter unused).
    static const TByteFilter& FilterOf(const TRowSet& rows) noexcept
    {
        if (Many && rows.Trie().PairFilter())
            return *rows.Trie().PairFilter();
        return rows.Filter();
    }

    // The stretch being walked runs to the next CR or LF, or the end of the bytes.
    TWalk::TStop HandBack() override
    {
        std::size_t end = FStretchBegin;
        while (end < FSize && FIn[end] != Cr && FIn[end] != Lf)
            ++end;
        return HandBackTo(end);
    }

    void SkipStretch() noexcept override
    {
        FWritten = StretchEnd;
        FNext = StretchEnd;
        if (StretchEnd >= FStep + StepSize) {
            FStep = StretchEnd;
            FStepMasked = false;
        }
        BeginStretch(StretchEnd);
    }

private:
    TWalk::TStop Walk()
    {
        for (; FStep < FSize; FStep += StepSize) {
            // A walk that goes on behind a stretch it handed back goes on in the step it was in,
            // whose masks it has already.
            if (!FStepMasked) {
                if (FStep + StepSize + FReach - 1 <= FSize) {
                    if (Many && !FMasks)
                        FRows.Trie().Masks(FIn + FStep, FStepMasks, StepBlocks);
                    else
                        FMasks(FIn + FStep, FFilter, FStepMasks, StepBlocks);
                } else {
                    for (std::size_t b = 0; b < StepBlocks; ++b)
                        FStepMasks[b] = FStep + b * MaskBlock >= FSize ? 0 : MaskNearEnd(b);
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
                    if (p < FWritten) // inside a replacement
                        continue;
                    // A step that stops is taken again when the walk goes on.
                    FNext = p;
                    if (FIn[p] != Cr && FIn[p] != Lf) {
                        const TStep step = Candidate(p);
                        if (step == TStep::Full)
                            return HandBack();
                        if (step == TStep::NoRoom)
                            return TWalk::TStop::NeedsRoom;
                    } else if (p >= FSettled) {
                        if (!StretchEnds(p))
                            return HandBackTo(p);
                        if (!Break(p))
                            return TWalk::TStop::NeedsRoom;
                    }
                    FNext = p + 1;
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
            return HandBackTo(FSize);
        if (!HasRoom(FSize - FWritten))
            return TWalk::TStop::NeedsRoom;
        FOut.Write(FBytes + FWritten, FSize - FWritten);
        FWritten = FSize;
        FNext = FSize;
        return FOut.Written() > FCapacity ? TWalk::TStop::PastCapacity : TWalk::TStop::Done;
    }

    // Whether the cursor has room for `more` bytes; where not, how much it needs.
    bool HasRoom(std::size_t more) noexcept
    {
        if (FOut.Room() >= more)
            return true;
        Needed = FOut.Written() + more;
        return false;
    }

    // The stretch that began at FStretchBegin ends at p: what the walk took on it is settled, and
    // goes into the tally; false, with nothing settled, when rows meet on it.
    bool StretchEnds(std::size_t p)
    {
        if (FMayMeet &&
            FRows.RowsMeet(std::string_view(FBytes, FSize), FStretchBegin, p, FTaken.All()))
            return false;
        FTaken.Clear();
        FMayMeet = false;
        FPending.SettleInto(FTally);
        return true;
    }

    // Hands the stretch from FStretchBegin to p to the rows, what the walk took there dropped.
    TWalk::TStop HandBackTo(std::size_t p)
    {
        // The bytes before the stretch that were not written yet go out as they are: a CR LF, or
        // bytes with no event in them.
        const std::size_t before = FStretchBegin - FStretchWritten;
        const std::size_t freed = FOut.Written() - FStretchOut;
        if (before > freed && !HasRoom(before - freed))
            return TWalk::TStop::NeedsRoom;
        FTaken.Clear();
        FMayMeet = false;
        FPending.Drop();
        FOut.RewindTo(FStretchOut);
        FOut.Write(FBytes + FStretchWritten, before);
        FWritten = FStretchBegin;
        StretchBegin = FStretchBegin;
        StretchEnd = p;
        FNext = p;
        return TWalk::TStop::ToRows;
    }

    void BeginStretch(std::size_t at)
    {
        FStretchBegin = at;
        FStretchWritten = FWritten;
        FStretchOut = FOut.Written();
    }

    // False, with nothing done, where the output has no room for the break.
    bool Break(std::size_t p)
    {
        const TBreakKind kind = KindOfBreak(FIn, FSize, p, FRows.Leads());
        if (kind == TBreakKind::Lone) {
            if (!HasRoom(p + 2 - FWritten))
                return false;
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
            ++FTally.Lone;
        }
        FSettled = BreakEnd(kind, p);
        BeginStretch(FSettled);
        return true;
    }

    enum class TStep {
        Done,   // a replacement taken, or none stands here
        Full,   // one stands here, but the walk cannot keep one more on the stretch
        NoRoom, // one stands here, but the output has no room for it
    };

    std::uint64_t MaskNearEnd(std::size_t b) const noexcept
    {
        if (Many && !FMasks)
            return FRows.Trie().MaskNearEnd(FIn, FSize, FStep + b * MaskBlock);
        return FilterMaskNearEnd(FIn, FSize, FStep + b * MaskBlock, FFilter);
    }

    TStep Candidate(std::size_t p)
    {
        if constexpr (Many) {
            const std::size_t r = FRows.Trie().FirstRowAt(FIn, FSize, p);
            return r == TRowTrie::NoRow ? TStep::Done : Take(p, r);
        } else {
            // Rows in their order, those whose search text begins with this byte only.
            for (unsigned rows = FRows.RowsBeginningWith(FIn[p]); rows != 0; rows &= rows - 1) {
                const auto r = static_cast<std::size_t>(std::countr_zero(rows));
                // r >= RowCount never holds, as no row beyond the set begins with any byte;
                // saying so is how the compiler learns the bound, and the walks of no row and of
                // one row come out the shorter for it.
                if (r >= RowCount || FFilter.LastAt[r] >= FSize - p ||
                    FIn[p + FFilter.LastAt[r]] != FFilter.Last[r])
                    continue;
                if (Matches(p, r, FRows.Rows()[r].Search().size()))
                    return Take(p, r);
            }
            return TStep::Done;
        }
    }

    // Row r's search text stands at p, the first row's that does.
    TStep Take(std::size_t p, std::size_t r)
    {
        const TReplacePair& row = FRows.Rows()[r];
        if (FKeepsTaken && FTaken.Size() == TWalk::MaxTaken)
            return TStep::Full;
        if (!HasRoom(p - FWritten + row.Replacement().size()))
            return TStep::NoRoom;
        FOut.WritePage(FBytes + FWritten, p - FWritten, FBytes + FSize);
        FOut.WriteShort(FRows.PaddedReplacement(r), row.Replacement().size());
        FWritten = p + row.Search().size();
        bool cuts = false;
        if (FKeepsTaken) {
            FTaken.Add({p, r});
            const std::string_view bytes(FBytes, FSize);
            if (!FMayMeet && (Many ? FLookedRows != 0 : (FLookedRows >> r & 1) != 0))
                FMayMeet = FRows.MayMeet(bytes, FStretchBegin, FTaken.All());
            cuts = FCounting && FRows.CutsAt(bytes, FStretchBegin, FTaken.All(), FTaken.Size() - 1);
        }
        FPending.Add(r, cuts ? 1 : 0);
        return TStep::Done;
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
    TWalkTally& FTally;
    const char* const FBytes;
    const unsigned char* const FIn;
    const std::size_t FSize;
    const TByteFilter& FFilter;
    const TFilterMasks FMasks;
    const std::size_t FReach;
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
    // Bit r set where row r's replacements may meet (TRowSet::Looked); for many rows, whose
    // numbers pass the mask's width, all bits where any may.
    std::uint64_t FLookedRows = 0;
    // Whether RowsMeet must look at the stretch: some replacement on it may meet another row.
    bool FMayMeet = false;
    // What the walk took on the stretch being walked, for the tally once the stretch is settled.
    TPending<RowCount> FPending;
    // What the walk took on this stretch. A dense page has a replacement every few bytes, so the
    // storage stays from stretch to stretch and grows only where a stretch has more.
    class TTakenList {
    public:
        bool Empty() const noexcept { return FSize == 0; }
        std::size_t Size() const noexcept { return FSize; }
        std::span<const TRowSet::TTaken> All() const noexcept { return {FItems.data(), FSize}; }
        void Clear() noexcept { FSize = 0; }
        void Add(const TRowSet::TTaken& taken)
        {
            if (FSize == FItems.size())
                FItems.resize(std::min(TWalk::MaxTaken, std::max<std::size_t>(64, FSize * 2)));
            FItems[FSize++] = taken;
        }

    private:
        std::vector<TRowSet::TTaken> FItems;
        std::size_t FSize = 0;
    };
    TTakenList FTaken;
};

template <typename TCursor, std::size_t... Counts>
std::unique_ptr<TWalk::TImpl> WalkFor(const TRowSet& rows, std::string_view bytes, TCursor& out,
                                      TWalkTally& tally, std::size_t capacity, bool countCuts,
                                      std::index_sequence<Counts...>)
{
    if (rows.Many())
        return std::make_unique<TWalkOf<ManyRows, TCursor>>(rows, bytes, out, tally, capacity,
                                                            countCuts);
    std::unique_ptr<TWalk::TImpl> walk;
    (void)((rows.Size() == Counts && (walk = std::make_unique<TWalkOf<Counts, TCursor>>(
                                          rows, bytes, out, tally, capacity, countCuts),
                                      true)) ||
           ...);
    return walk;
}

} // namespace

TWalk::TWalk(const TRowSet& rows, std::string_view bytes, TOutputCursor& out, TWalkTally& tally,
             std::size_t capacity, bool countCuts)
    : FImpl(WalkFor(rows, bytes, out, tally, capacity, countCuts,
                    std::make_index_sequence<TRowSet::FewRows + 1>{}))
{
}

TWalk::TWalk(const TRowSet& rows, std::string_view bytes, TOutputCount& out, TWalkTally& tally,
             std::size_t capacity, bool countCuts)
    : FImpl(WalkFor(rows, bytes, out, tally, capacity, countCuts,
                    std::make_index_sequence<TRowSet::FewRows + 1>{}))
{
}

TWalk::~TWalk() = default;

TWalk::TStop TWalk::Run()
{
    return FImpl->Run();
}

TWalk::TStop TWalk::HandBack()
{
    return FImpl->HandBack();
}

std::size_t TWalk::StretchBegin() const noexcept
{
    return FImpl->StretchBegin;
}

std::size_t TWalk::StretchEnd() const noexcept
{
    return FImpl->StretchEnd;
}

void TWalk::SkipStretch() noexcept
{
    FImpl->SkipStretch();
}

std::size_t TWalk::Needed() const noexcept
{
    return FImpl->Needed;
}
