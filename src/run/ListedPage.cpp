/*
 * Reads a listed page's bytes from its file: Read for an exact span, ReadLast up to the file's
 * end. Each read goes through Look, which checks the page's declared charset only on a read at
 * offset 0, and only when an observer was given.
 */
#include "run/ListedPage.h"

#include "platform/CodePage.h"
#include "run/CharsetNote.h"
#include "run/RunReport.h"

#include <string_view>

TListedPage::TListedPage(const AnsiString& name) : FName(name), FFile(OpenSourceFile(name)) {}

TListedPage::TListedPage(const AnsiString& name, TRunObserver& observer,
                         const TCodePage& runCodePage)
    : FName(name), FFile(OpenSourceFile(name)), FObserver(&observer), FRunCodePage(&runCodePage)
{
}

void TListedPage::Look(std::uint64_t offset, const char* bytes, std::size_t count)
{
    // Only a read at offset 0 holds the page's first bytes. FNoted is set before the check, so a
    // page read again from the start gives no second warning, even where the first check gave
    // none.
    if (offset == 0 && FObserver && !FNoted) {
        FNoted = true;
        if (auto note = OtherCharsetNote(FName, std::string_view(bytes, count), *FRunCodePage))
            FObserver->Warning(*note);
    }
}

void TListedPage::Read(std::uint64_t offset, char* into, std::size_t count)
{
    ReadExactlyAt(FFile, offset, into, count);
    Look(offset, into, count);
}

void TListedPage::ReadLast(std::uint64_t offset, char* into, std::size_t count)
{
    ReadToEndAt(FFile, offset, into, count);
    Look(offset, into, count);
}

void TListedPage::ExpectEnd()
{
    ExpectEndAt(FFile, FFile.Size());
}
