#include "RunNotes.h"

#include "SourceList.h"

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
}

void TRunNotes::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    const std::size_t more = FPageNotes > PageNotesShown ? FPageNotes - PageNotesShown : 0;
    if (more > 0)
        FErr << "wordmill: " << more << (more == 1 ? " more page declares" : " more pages declare")
             << " another charset; converted byte for byte all the same\n";
}
