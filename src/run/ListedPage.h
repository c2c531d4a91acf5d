#pragma once

#include "conversion/PageSource.h"
#include "platform/AnsiString.h"
#include "platform/FileAccess.h"

#include <cstddef>
#include <cstdint>

class TCodePage;
class TRunObserver;

// A listed page read from its file, opened (and locked) for as long as the object lives. With an
// observer, the first bytes read are looked at for a charset the page declares that is not the
// run's code page (OtherCharsetNote), once, however often the page is read.
//
// Errors: the constructor raises EFOpenError as OpenSourceFile does; Read and ExpectEnd raise
// EReadError (TPageSource).
class TListedPage final : public TPageSource {
public:
    explicit TListedPage(const AnsiString& name);
    // Tells `observer` of a charset the page declares that is not `runCodePage`; both outlive
    // the page.
    TListedPage(const AnsiString& name, TRunObserver& observer, const TCodePage& runCodePage);

    std::uint64_t Size() const override { return FFile.Size(); }
    void Read(std::uint64_t offset, char* into, std::size_t count) override;
    void ExpectEnd() override;
    void ReadLast(std::uint64_t offset, char* into, std::size_t count) override;

private:
    // The charset note of the first bytes read, once.
    void Look(std::uint64_t offset, const char* bytes, std::size_t count);

    const AnsiString& FName;
    TFileHandle FFile;
    TRunObserver* FObserver = nullptr;
    const TCodePage* FRunCodePage = nullptr;
    bool FNoted = false;
};
