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

// What a walk took, row by row, and of that what is settled: only that goes into the tally,
// at Flush, so that nothing is ever taken back out of it. For a few rows, the counts of the walk
// so far, and a copy made at the end of each stretch that took something, as a dense page has a
// replacement every few bytes and a copy costs less than adding the stretch's counts and
// clearing them; for many rows, the stretch's own counts of the rows taken only, added to the
// tally at the stretch's end, as a page has far more stretches than a stretch has replacements.
// The cuts of a few rows change seldom, and are copied only where they did.
template <std::size_t RowCount> class TPending {
public:
    TPending(TWalkTally&, std::size_t) {}
    void Add(std::size_t row, bool cuts) noexcept
    {
        ++FCounts[row];
        if (cuts) {
            ++FCuts[row];
            FCutsMoved = true;
        }
    }
    // The stretch is settled; the tally gets it at Flush.
    void Settle(TWalkTally&) noexcept
    {
        FSettledCounts = FCounts;
        if (FCutsMoved) {
            FSettledCuts = FCuts;
            FCutsMoved = false;
        }
    }
    // What the stretch took is dropped.
    void Drop() noexcept
    {
        FCounts = FSettledCounts;
        if (FCutsMoved) {
            FCuts = FSettledCuts;
            FCutsMoved = false;
        }
    }
    void Flush(TWalkTally& tally) noexcept
    {
        for (std::size_t r = 0; r < RowCount; ++r) {
            tally.Rows[r] += FSettledCounts[r];
            tally.Cuts[r] += FSettledCuts[r];
            FCounts[r] -= FSettledCounts[r];
            FCuts[r] -= FSettledCuts[r];
        }
        FSettledCounts = {};
        FSettledCuts = {};
    }

private:
    std::array<std::size_t, RowCount> FCounts{};
    std::array<std::size_t, RowCount> FCuts{};
    std::array<std::size_t, RowCount> FSettledCounts{};
    std::array<std::size_t, RowCount> FSettledCuts{};
    bool FCutsMoved = false; // since the last settle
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
    void Add(std::size_t row, bool cuts)
    {
        // The row is listed before it is counted: the storage outlives a walk that fails here,
        // and must be all zero again behind it (Drop).
        if (FCounts[row] == 0)
            FTaken.push_back(row);
        ++FCounts[row];
        FCuts[row] += cuts ? 1 : 0;
    }
    void Settle(TWalkTally& tally) noexcept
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
    void Flush(TWalkTally&) noexcept {}

private:
    std::vector<std::size_t>& FCounts;
    std::vector<std::size_t>& FCuts;
    std::vector<std::size_t>& FTaken; // the rows with a count
};

// The walk for RowCount rows, the number known to the compiler so that the look at each row
// unrolls and keeps its bytes in registers; or for ManyRows, through the set's trie.
template <std::size_t RowCount, typename TCursor> class TWalkOf final : public TWalk::TImpl {
    static constexpr bool Many = RowCount == ManyRows;

public:
    TWalkOf(const TRowSet& rows, std::string_view bytes, TCursor& out, TWalkTally& tally,
            std::size_t capacity, bool countCuts)
        : FRows(rows), FTally(tally), FBytes(bytes.data()), FSize(bytes.size()),
          FFilter(FilterOf(rows)),
          FMasks(!Many || rows.Trie().PairFilter() ? FilterMasksFor(FFilter) : nullptr),
          FReach(Many ? TRowTrie::Reach : rows.Filter().Reach), FOut(out), FCapacity(capacity),
          FCounting(countCuts && HasLeads(rows.Leads())),
          FKeepsTaken(rows.CouldMeet() || FCounting), FPending(tally, rows.Size())
    {
        FPlace.StretchOut = out.Written();
    }

    // The events of the walk's masks: those of the few rows, or of the pairs that many rows begin
    // with where the trie has so few (the trie's own masks otherwise, and this filter unused).
    static const TByteFilter& FilterOf(const TRowSet& rows) noexcept
    {
        if (Many && rows.Trie().PairFilter())
            return *rows.Trie().PairFilter();
        return rows.Filter();
    }

    TWalk::TStop Run() override
    {
        TStride stride(*this);
        const TWalk::TStop stop = stride.Walk();
        stride.Leave();
        return stop;
    }

    TWalk::TStop HandBack() override
    {
        TStride stride(*this);
        const TWalk::TStop stop = stride.HandBack();
        stride.Leave();
        return stop;
    }

    void SkipStretch() noexcept override
    {
        FPlace.Written = StretchEnd;
        FPlace.Next = StretchEnd;
        if (StretchEnd >= FPlace.Step + StepSize) {
            FPlace.Step = StretchEnd;
            FPlace.StepMasked = false;
        }
        FPlace.StretchBegin = StretchEnd;
        FPlace.StretchWritten = StretchEnd;
        FPlace.StretchOut = FOut.Written();
    }

private:
    // How far the walk has come. It stays here between runs; while it walks, a copy of it lives
    // in the TStride on the stack, as does a copy of the cursor, so that the compiler can keep
    // them in registers: the output is written through a char pointer, which could point at any
    // field of the walk, and would have each of them read again after every byte written.
    struct TPlace {
        std::size_t Step = 0; // where the step being walked begins
        bool StepMasked = false;
        std::size_t Next = 0;    // the next position to look at
        std::size_t Written = 0; // every byte before it is in the output, or replaced there
        std::size_t Settled = 0; // every break before it has been dealt with
        // The stretch being walked, and where the output stood when it began.
        std::size_t StretchBegin = 0;
        std::size_t StretchWritten = 0;
        std::size_t StretchOut = 0;
        // Whether RowsMeet must look at the stretch: some replacement on it may meet another
        // row.
        bool MayMeet = false;
        // How many replacements the walk took on the stretch (FTaken holds them, where it keeps
        // them).
        std::size_t Taken = 0;
        // Breaks made CR LF that the tally has not had yet.
        std::size_t Lone = 0;
    };

    // The walk on its way, a value on the stack of Run or HandBack: it takes the walk's place and
    // cursor, and gives them back when it leaves.
    class TStride {
    public:
        explicit TStride(TWalkOf& walk) noexcept
            : W(walk), Rows(walk.FRows), In(reinterpret_cast<const unsigned char*>(walk.FBytes)),
              Bytes(walk.FBytes), Size(walk.FSize), Texts(walk.FRows.Texts()),
              Taken(walk.FTaken.data()), TakenRoom(walk.FTaken.size()), P(walk.FPlace),
              Out(walk.FOut)
        {
        }

        void Leave() noexcept
        {
            W.FPending.Flush(W.FTally);
            W.FTally.Lone += P.Lone;
            P.Lone = 0;
            W.FPlace = P;
            W.FOut.RewindTo(Out.Written());
        }

        [[gnu::always_inline]] TWalk::TStop Walk()
        {
            for (; P.Step < Size; P.Step += StepSize) {
                // A walk that goes on behind a stretch it handed back goes on in the step it was
                // in, whose masks it has already.
                if (!P.StepMasked) {
                    if (P.Step + StepSize + W.FReach - 1 <= Size) {
                        if (Many && !W.FMasks)
                            Rows.Trie().Masks(In + P.Step, W.FStepMasks, StepBlocks);
                        else
                            W.FMasks(In + P.Step, W.FFilter, W.FStepMasks, StepBlocks);
                    } else {
                        for (std::size_t b = 0; b < StepBlocks; ++b)
                            W.FStepMasks[b] = P.Step + b * MaskBlock >= Size ? 0 : MaskNearEnd(b);
                    }
                    P.StepMasked = true;
                }
                for (std::size_t b = 0; b < StepBlocks; ++b) {
                    const std::size_t block = P.Step + b * MaskBlock;
                    std::uint64_t mask = W.FStepMasks[b];
                    if (P.Next > block)
                        mask = P.Next - block >= MaskBlock
                                   ? 0
                                   : mask & (~std::uint64_t{0} << (P.Next - block));
                    for (; mask != 0; mask &= mask - 1) {
                        const std::size_t p =
                            block + static_cast<std::size_t>(std::countr_zero(mask));
                        if (p < P.Written) // inside a replacement
                            continue;
                        // A step that stops is taken again when the walk goes on.
                        P.Next = p;
                        // The rows whose search text begins with this byte; none but for a CR
                        // or LF, as no search text holds either.
                        const unsigned rows = Many ? 0 : Rows.RowsBeginningWith(In[p]);
                        if (Many ? In[p] != Cr && In[p] != Lf : rows != 0) {
                            const TStep step = Candidate(p, rows);
                            if (step == TStep::Full)
                                return HandBack();
                            if (step == TStep::NoRoom)
                                return TWalk::TStop::NeedsRoom;
                        } else if (p >= P.Settled) {
                            if (!StretchEnds(p))
                                return HandBackTo(p);
                            if (!Break(p))
                                return TWalk::TStop::NeedsRoom;
                        }
                        P.Next = p + 1;
                    }
                    // What is written up to the stretch being walked is the start of the text
                    // the last row leaves, so once that passes the capacity the error is
                    // certain; stopping here keeps a growing page from taking memory without
                    // bound. A stretch the rows may meet on goes to the rows instead, who say
                    // whether it really is too long.
                    if (Out.Written() > W.FCapacity) {
                        if (!Rows.CouldMeet() || P.StretchOut > W.FCapacity)
                            return TWalk::TStop::PastCapacity;
                        return HandBack();
                    }
                }
                P.StepMasked = false;
            }
            if (!StretchEnds(Size))
                return HandBackTo(Size);
            if (!HasRoom(Size - P.Written))
                return TWalk::TStop::NeedsRoom;
            Out.Write(Bytes + P.Written, Size - P.Written);
            P.Written = Size;
            P.Next = Size;
            return Out.Written() > W.FCapacity ? TWalk::TStop::PastCapacity : TWalk::TStop::Done;
        }

        // The stretch being walked runs to the next CR or LF, or the end of the bytes.
        TWalk::TStop HandBack()
        {
            std::size_t end = P.StretchBegin;
            while (end < Size && In[end] != Cr && In[end] != Lf)
                ++end;
            return HandBackTo(end);
        }

    private:
        enum class TStep {
            Done,   // a replacement taken, or none stands here
            Full,   // one stands here, but the walk cannot keep one more on the stretch
            NoRoom, // one stands here, but the output has no room for it
        };

        // Whether the cursor has room for `more` bytes; where not, how much it needs.
        [[gnu::always_inline]] bool HasRoom(std::size_t more) noexcept
        {
            if (Out.Room() >= more)
                return true;
            W.Needed = Out.Written() + more;
            return false;
        }

        std::span<const TRowSet::TTaken> AllTaken() const noexcept { return {Taken, P.Taken}; }

        // The stretch that began at P.StretchBegin ends at p: what the walk took on it is
        // settled, and goes into the tally; false, with nothing settled, when rows meet on it.
        [[gnu::always_inline]] bool StretchEnds(std::size_t p)
        {
            if (P.MayMeet &&
                Rows.RowsMeet(std::string_view(Bytes, Size), P.StretchBegin, p, AllTaken()))
                return false;
            if (P.Taken != 0)
                W.FPending.Settle(W.FTally);
            P.Taken = 0;
            P.MayMeet = false;
            return true;
        }

        // Hands the stretch from P.StretchBegin to p to the rows, what the walk took there
        // dropped.
        TWalk::TStop HandBackTo(std::size_t p)
        {
            // The bytes before the stretch that were not written yet go out as they are: a CR
            // LF, or bytes with no event in them.
            const std::size_t before = P.StretchBegin - P.StretchWritten;
            const std::size_t freed = Out.Written() - P.StretchOut;
            if (before > freed && !HasRoom(before - freed))
                return TWalk::TStop::NeedsRoom;
            P.Taken = 0;
            P.MayMeet = false;
            W.FPending.Drop();
            Out.RewindTo(P.StretchOut);
            Out.Write(Bytes + P.StretchWritten, before);
            P.Written = P.StretchBegin;
            W.StretchBegin = P.StretchBegin;
            W.StretchEnd = p;
            P.Next = p;
            return TWalk::TStop::ToRows;
        }

        [[gnu::always_inline]] void BeginStretch(std::size_t at) noexcept
        {
            P.StretchBegin = at;
            P.StretchWritten = P.Written;
            P.StretchOut = Out.Written();
        }

        // False, with nothing done, where the output has no room for the break.
        [[gnu::always_inline]] bool Break(std::size_t p)
        {
            // KindOfBreak, its answer kept as values.
            const bool second = IsSecondByte(In, p, Rows.Leads());
            const bool crLfBytes = BeginsCrLf(In, Size, p);
            const bool crLf = !second & crLfBytes;
            const bool lone = !second & !crLf;
            // A lone break goes out with the bytes before it, but for an LF, which goes out with
            // the bytes behind it, and its partner behind them.
            const bool cr = In[p] == Cr;
            const std::size_t count = p + cr - P.Written;
            const char partner = static_cast<char>(cr ? Lf : Cr);
            if (!Out.WriteBreak(Bytes + P.Written, count, Size - P.Written, partner, lone) &&
                lone) {
                if (!HasRoom(p + 2 - P.Written))
                    return false;
                Out.WritePage(Bytes + P.Written, count, Bytes + Size);
                Out.Put(partner);
            }
            P.Written += count & (std::size_t{0} - lone);
            P.Lone += lone;
            P.Settled = p + 1 + crLf;
            BeginStretch(P.Settled);
            return true;
        }

        std::uint64_t MaskNearEnd(std::size_t b) const noexcept
        {
            if (Many && !W.FMasks)
                return Rows.Trie().MaskNearEnd(In, Size, P.Step + b * MaskBlock);
            return FilterMaskNearEnd(In, Size, P.Step + b * MaskBlock, W.FFilter);
        }

        // A candidate at p, of `rows` (for a few rows).
        [[gnu::always_inline]] TStep Candidate(std::size_t p, unsigned rows)
        {
            if constexpr (Many) {
                const std::size_t r = Rows.Trie().FirstRowAt(In, Size, p);
                return r == TRowTrie::NoRow ? TStep::Done : Take(p, r);
            } else {
                // Rows in their order, those whose search text begins with this byte only.
                for (; rows != 0; rows &= rows - 1) {
                    const auto r = static_cast<std::size_t>(std::countr_zero(rows));
                    // r >= RowCount never holds, as no row beyond the set begins with any
                    // byte; saying so is how the compiler learns the bound, and the walks of no
                    // row and of one row come out the shorter for it.
                    if (r >= RowCount)
                        continue;
                    if (Matches(p, r))
                        return Take(p, r);
                }
                return TStep::Done;
            }
        }

        // Row r's search text stands at p, the first row's that does.
        [[gnu::always_inline]] TStep Take(std::size_t p, std::size_t r)
        {
            const TRowSet::TTexts& texts = Texts[r];
            if (W.FKeepsTaken && P.Taken == TakenRoom) {
                if (TakenRoom == TWalk::MaxTaken)
                    return TStep::Full;
                Taken = W.GrowTaken();
                TakenRoom = W.FTaken.size();
            }
            const std::size_t gap = p - P.Written;
            if (!Out.WriteStep(Bytes + P.Written, gap, Size - P.Written, texts.Replacement,
                               texts.ReplacementSize)) {
                if (!HasRoom(gap + texts.ReplacementSize))
                    return TStep::NoRoom;
                Out.WritePage(Bytes + P.Written, gap, Bytes + Size);
                Out.WriteShort(texts.Replacement, texts.ReplacementSize);
            }
            // The replacement before it on the stretch ended where the walk had written to.
            const bool adjacent = P.Taken > 0 && gap == 0;
            P.Written = p + texts.SearchSize;
            bool cuts = false;
            if (W.FKeepsTaken) {
                Taken[P.Taken] = {p, r};
                const std::span<const TRowSet::TTaken> taken(Taken, P.Taken + 1);
                const std::string_view bytes(Bytes, Size);
                if (!P.MayMeet && Rows.CouldMeet())
                    P.MayMeet = Rows.MayMeet(bytes, P.StretchBegin, taken, adjacent);
                cuts = W.FCounting && Rows.CutsAt(bytes, P.StretchBegin, taken, P.Taken, adjacent);
            }
            ++P.Taken;
            W.FPending.Add(r, cuts);
            return TStep::Done;
        }

        // Whether row r's search text stands at p (its first byte does).
        [[gnu::always_inline]] bool Matches(std::size_t p, std::size_t r) const noexcept
        {
            const char* search = Texts[r].Search;
            const std::size_t m = Texts[r].SearchSize;
#if defined(__SSE2__)
            // Most search texts are short, and most pages have 16 bytes to read here.
            if (m <= 16 && Size - p >= 16) {
                const __m128i page = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + p));
                const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(search));
                const auto same =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(page, text)));
                const unsigned needed = (1u << m) - 1;
                return (same & needed) == needed;
            }
#endif
            if (m > Size - p)
                return false;
            // A call to memcmp costs more than the few bytes of a typical search text.
            std::size_t same = 1;
            while (same < m && Bytes[p + same] == search[same])
                ++same;
            return same == m;
        }

        TWalkOf& W;
        const TRowSet& Rows;
        const unsigned char* const In;
        const char* const Bytes;
        const std::size_t Size;
        const TRowSet::TTexts* const Texts;
        TRowSet::TTaken* Taken;
        std::size_t TakenRoom;
        TPlace P;
        TCursor Out;
    };

    // Room for more replacements on a stretch: a dense page has one every few bytes, so the
    // storage stays from stretch to stretch and grows only where a stretch has more.
    TRowSet::TTaken* GrowTaken()
    {
        FTaken.resize(std::min(TWalk::MaxTaken, std::max<std::size_t>(64, FTaken.size() * 2)));
        return FTaken.data();
    }

    const TRowSet& FRows;
    TWalkTally& FTally;
    const char* const FBytes;
    const std::size_t FSize;
    const TByteFilter& FFilter;
    const TFilterMasks FMasks;
    const std::size_t FReach;
    TCursor& FOut;
    const std::size_t FCapacity;
    TPlace FPlace;
    std::uint64_t FStepMasks[StepBlocks] = {};
    // Whether the replacements that cut a character are counted, and the walk keeps what it took
    // on each stretch (for that, or for RowsMeet).
    const bool FCounting;
    const bool FKeepsTaken;
    // What the walk took on the stretch being walked, for the tally once the stretch is settled.
    TPending<RowCount> FPending;
    // What the walk took on this stretch, FPlace.Taken of them.
    std::vector<TRowSet::TTaken> FTaken;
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
