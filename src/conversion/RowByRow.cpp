#include "RowByRow.h"

#include "LineBreaks.h"

#include <array>
#include <vector>

AnsiString ApplyRows(AnsiString text, std::span<const TReplacePair> rows, std::size_t capacity,
                     std::size_t* counts)
{
    // Stretches of a page go through here one by one where rows meet on them: no allocation for
    // the counts of the window's five rows.
    std::array<std::size_t, 8> few{};
    std::vector<std::size_t> many;
    std::size_t* found = few.data();
    if (rows.size() > few.size()) {
        many.assign(rows.size(), 0);
        found = many.data();
    }
    for (std::size_t j = rows.size(); j-- > 0;)
        text = rows[j].Apply(std::move(text), capacity, found[j]);
    if (counts) {
        for (std::size_t j = 0; j < rows.size(); ++j)
            counts[j] += found[j];
    }
    return text;
}

AnsiString ConvertRowByRow(AnsiString page, std::span<const TReplacePair> rows,
                           const TLeadByteSet& leadBytes, std::size_t capacity, std::size_t* counts)
{
    AnsiString text =
        ApplyRows(NormaliseWithin(std::move(page), leadBytes, capacity), rows, capacity, counts);
    text.append("\r\n", 2);
    return text;
}
