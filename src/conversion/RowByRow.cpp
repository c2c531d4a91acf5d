#include "conversion/RowByRow.h"

#include "conversion/LineBreaks.h"
#include "conversion/RowSet.h"

#include <array>
#include <vector>

namespace {

// Counts for the rows of one call, added to the caller's only once it succeeds. Stretches of a
// page go through here one by one where the rows of a walk meet on them: no allocation for as
// many rows as a walk takes, the window's among them.
class TTally {
public:
    explicit TTally(std::size_t rows)
    {
        if (rows > FFew.size()) {
            FMany.assign(rows, 0);
            FCounts = FMany.data();
        }
    }
    std::size_t& operator[](std::size_t row) noexcept { return FCounts[row]; }
    void AddTo(std::size_t* counts, std::size_t rows) const noexcept
    {
        if (counts) {
            for (std::size_t j = 0; j < rows; ++j)
                counts[j] += FCounts[j];
        }
    }

private:
    std::array<std::size_t, TRowSet::FewRows> FFew{};
    std::vector<std::size_t> FMany;
    std::size_t* FCounts = FFew.data();
};

AnsiString ApplyRowsCutting(AnsiString text, std::span<const TReplacePair> rows,
                            std::size_t capacity, std::size_t* counts, const TLeadByteSet* leads,
                            std::size_t* cuts, bool goesOn)
{
    TTally found(rows.size());
    TTally cut(rows.size());
    for (std::size_t j = rows.size(); j-- > 0;) {
        if (leads && cuts)
            text = rows[j].Apply(std::move(text), capacity, found[j], *leads, cut[j], goesOn);
        else
            text = rows[j].Apply(std::move(text), capacity, found[j]);
    }
    found.AddTo(counts, rows.size());
    cut.AddTo(cuts, rows.size());
    return text;
}

} // namespace

AnsiString ApplyRows(AnsiString text, std::span<const TReplacePair> rows, std::size_t capacity,
                     std::size_t* counts)
{
    return ApplyRowsCutting(std::move(text), rows, capacity, counts, nullptr, nullptr, false);
}

AnsiString ApplyRows(AnsiString text, std::span<const TReplacePair> rows, std::size_t capacity,
                     std::size_t* counts, const TLeadByteSet& leads, std::size_t* cuts, bool goesOn)
{
    return ApplyRowsCutting(std::move(text), rows, capacity, counts, &leads, cuts, goesOn);
}

AnsiString ConvertRowByRow(AnsiString page, std::span<const TReplacePair> rows,
                           const TLeadByteSet& leadBytes, std::size_t capacity, std::size_t* counts,
                           std::size_t* cuts)
{
    const TLeadByteSet leads = WithoutBreaks(leadBytes);
    AnsiString text = ApplyRowsCutting(NormaliseWithin(std::move(page), leads, capacity), rows,
                                       capacity, counts, &leads, cuts, false);
    text.append("\r\n", 2);
    return text;
}
