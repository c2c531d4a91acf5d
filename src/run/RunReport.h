#pragma once

#include "conversion/PageConverter.h"
#include "platform/AnsiString.h"
#include "run/Pairs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TCodePage;
class TPageSource;

// What became of one page, for the report.
struct TPageReport {
    AnsiString Name; // as listed
    // Replacements made by each pair, pair 1 first (none for a page not converted yet).
    std::vector<std::size_t> Replacements;
    // Of those, the ones that cut a two-byte character of the page (TPageConverter::Convert).
    std::vector<std::size_t> Cuts;
    std::uint64_t BytesRead = 0;
    std::uint64_t BytesOut = 0; // what the output has, or would have in a dry run
    // The code page the page was converted in, as TCodePage::ShortName gives it: the run's one
    // code page, or the page's own where each page has its own; empty until the page is opened.
    std::string CodePage;
    // The way the converter took, and how many stretches it handed to the rows alone.
    TPageRoute Route = TPageRoute::WholeWalk;
    std::size_t Handed = 0;

    // Takes the counts (moved out of `converted`, so that nothing is allocated), the route and
    // the output's size of a converted page (not its text).
    void Take(TConvertedPage& converted) noexcept
    {
        Replacements = std::move(converted.Counts);
        Cuts = std::move(converted.Cuts);
        Route = converted.Route;
        Handed = converted.Handed;
        BytesOut = converted.Text.size() + converted.Streamed;
    }
};

// What a run tells on its way. Raises nothing, but for what PageConverted's reads of the source
// raise (EReadError), which end the run as the conversion's own would.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void PageDone(const TPageReport& /*page*/) {}
    // A note for the user (UTF-8, no line break): a page that declares another charset.
    virtual void Warning(const std::string& /*text*/) {}
    // Whether PageConverted is wanted. A run that nobody watches this closely pays nothing for it,
    // and may convert pages ahead on other threads, where the page is no longer open when the
    // run takes its output.
    virtual bool WantsOutputs() const { return false; }
    // A page's output as its conversion made it, before it is handed to the writer, with the page
    // it came from (still open: Read gives the bytes the conversion read) and the code page it
    // was converted in; only where WantsOutputs. Called on the run's thread, page by page in the
    // run's order.
    virtual void PageConverted(const TPageReport& /*page*/, TPageSource& /*source*/,
                               const TCodePage& /*codePage*/, std::string_view /*output*/)
    {
    }
};
