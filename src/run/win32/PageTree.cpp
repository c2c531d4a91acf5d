#include "run/SourceList.h"

// The tree's walk is written on POSIX's folder descriptors (each folder opened from the one above
// without following a link). Until the Windows build has a walk of its own with the same guards,
// its command line refuses --recursive and --pages (PageListingAvailable), and nothing reaches
// these.

bool PageListingAvailable() noexcept
{
    return false;
}

TPageList ListPages(const TPageListing& /*listing*/, std::vector<TUnlistedFolder>& /*unlisted*/)
{
    return {};
}

std::vector<std::string> UnlistedTexts(const std::vector<TUnlistedFolder>& /*unlisted*/)
{
    return {};
}
