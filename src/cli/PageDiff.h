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

    // `colour`: the output is a terminal, and takes colours.
    TPageDiff(std::ostream& out, bool colour) : FOut(out), FColour(colour) {}

    // Writes the diff of one page: `name` as shown, `source` the page's bytes, `output` what the
    // conversion made of them in `codePage`, whose lead bytes split the lines and whose
    // characters they are decoded from (TCodePage::ToTerminal). Raises nothing but
    // std::bad_alloc.
    void Show(const std::string& name, std::string_view source, std::string_view output,
              const TCodePage& codePage);

private:
    void Colour(const char* sequence);

    std::ostream& FOut;
    bool FColour;
};
