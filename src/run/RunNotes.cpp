#include "run/RunNotes.h"

#include "platform/CodePage.h"
#include "run/CharsetNote.h"
#include "run/RunReport.h"
#include "run/SourceList.h"

#include <ostream>

TRunNotes::~TRunNotes()
{
    try {
        Finish();
    } catch (...) {
    }
}

void TRunNotes::LeftOut(std::size_t count)
{
    if (count > 0)
        FErr << "wordmill: " << count << " more pages are left out: a run takes the first "
             << MaxFiles << " in byte order of their names\n";
}

void TRunNotes::PageNote(const std::string& text)
{
    if (++FPageNotes <= PageNotesShown)
        FErr << "wordmill: " << text << '\n';
    else if (IsUndeclaredNote(text))
        ++FHiddenUndeclared;
}

void TRunNotes::CutNote(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount)
{
    if (CutCount(page) == 0)
        return;
    if (++FCutNotes <= PageNotesShown)
        FErr << "wordmill: " << SystemCodePage().ToDisplay(page.Name) << ": "
             << CutsText(page, rows, pairCount) << "; replaced byte for byte all the same\n";
}

void TRunNotes::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    // Of the notes not shown, the pages that declare no charset are counted apart from those
    // that declare one the run does not convert in.
    const std::size_t hidden = FPageNotes > PageNotesShown ? FPageNotes - PageNotesShown : 0;
    const std::size_t moreUndeclared = FHiddenUndeclared;
    const std::size_t more = hidden - moreUndeclared;
    if (moreUndeclared > 0)
        FErr << "wordmill: " << moreUndeclared
             << (moreUndeclared == 1 ? " more page declares no charset; converted in the code page "
                                       "its content reads as, or the locale's\n"
                                     : " more pages declare no charset; converted in the code page "
                                       "their content reads as, or the locale's\n");
    if (more > 0)
        FErr << "wordmill: " << more << (more == 1 ? " more page declares" : " more pages declare")
             << " another charset; converted byte for byte all the same\n";
    const std::size_t moreCut = FCutNotes > PageNotesShown ? FCutNotes - PageNotesShown : 0;
    if (moreCut > 0)
        FErr << "wordmill: " << moreCut << (moreCut == 1 ? " more page has" : " more pages have")
             << " matches that cut a two-byte character; replaced byte for byte all the same\n";
}

std::size_t CutCount(const TPageReport& page)
{
    std::size_t count = 0;
    for (const std::size_t cuts : page.Cuts)
        count += cuts;
    return count;
}

std::string CutsText(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount)
{
    const std::size_t count = CutCount(page);
    if (count == 0)
        return {};
    std::string text = std::to_string(count) + (count == 1 ? " match cuts" : " matches cut") +
                       " a two-byte character of code page " +
                       (page.CodePage.empty() ? SystemCodePage().ShortName() : page.CodePage) +
                       " (";
    bool first = true;
    for (std::int32_t j = 0; j < pairCount; ++j) {
        const std::size_t cuts = page.Cuts[static_cast<std::size_t>(j)];
        if (cuts == 0)
            continue;
        text += (first ? "row " : ", row ") + std::to_string(rows[static_cast<std::size_t>(j)]) +
                ": " + std::to_string(cuts);
        first = false;
    }
    return text + ")";
}
