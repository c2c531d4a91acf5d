#pragma once

#include "cli/LineDiff.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// What --diff shows of a page: the lines a run changes, before and after, in unified-diff form.
//
// The line breaks are not what is shown: the conversion makes every one CR LF and adds one at the
// end, which would mark every line. So both sides are cut into lines by one rule, the one the
// conversion reads breaks by (CR LF, LF and a lone CR each end a line; a lead byte takes the byte
// after it along, read from the start of the page), the CR LF the conversion adds is taken off
// the output first, and the lines themselves are compared. A page whose lines are all kept changed
// by its line breaks alone and is named in one line.

// The lines of `text` without their breaks; a last line without a break counts when it has bytes.
TTextLines CutLines(std::string_view text, const TLeadByteSet& leads);
// The same as views.
std::vector<std::string_view> SplitLines(std::string_view text, const TLeadByteSet& leads);

class TPageDiff {
public:
    static constexpr std::size_t ContextLines = 3;
    // The most lines, of the page and its output together, that a diff compares one by one:
    // some 28 bytes a line, 448 MiB for these, a quarter of the default capacity. A page with
    // more is shown as one hunk, every line of the page removed and every line of the output
    // added: coarser, still right, and nothing held but the page and its output.
    static constexpr std::size_t LineBudget = std::size_t{16} << 20;

    // `colour`: the output is a terminal, and takes colours. `lineBudget` lets tests show small
    // pages as large ones.
    TPageDiff(std::ostream& out, bool colour, std::size_t lineBudget = LineBudget)
        : FOut(out), FColour(colour), FLineBudget(lineBudget)
    {
    }

    // Writes the diff of one page: `name` as shown, `source` the page's bytes, `output` what the
    // conversion made of them in `codePage`, whose lead bytes split the lines and whose
    // characters they are decoded from (TCodePage::ToTerminal). Raises nothing but
    // std::bad_alloc.
    void Show(const std::string& name, std::string_view source, std::string_view output,
              const TCodePage& codePage);

private:
    void Colour(const char* sequence);
    void Header(const std::string& name);
    // The diff of a page with more lines than LineBudget.
    void ShowWhole(const std::string& name, std::string_view source, std::string_view output,
                   const TCodePage& codePage, std::size_t beforeCount, std::size_t afterCount);

    std::ostream& FOut;
    bool FColour;
    std::size_t FLineBudget;
};
