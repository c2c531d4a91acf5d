#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The list of source pages a run works through: the "*.htm" entries of the working folder,
// made once when the program starts.

inline constexpr int MaxFiles = 500;
// NAME_MAX + 1: every name the directory search can report fits whole, with its ending zero.
inline constexpr std::size_t NameSlotSize = 256;
using TFileNameSlot = char[NameSlotSize];

// Lists the "*.htm" entries of the working folder into `fileNames` (each slot all zero before),
// in the search's order, at most MaxFiles; plain directories are passed over. Returns how many
// were taken. With `leftOut`, the entries the cap left out are counted into it; without, the
// search stops at the cap. Raises nothing: a folder that cannot be listed lists nothing.
std::int32_t ScanSourceFiles(TFileNameSlot* fileNames, std::size_t* leftOut = nullptr);

// The pages a run converts, by their names relative to the working folder, in the listing's order
// (the run takes the last first). A value of its own, so that the run holds no table of the
// window's and a listing is not bound by the table's slots.
using TPageList = std::vector<std::string>;

// The first `fileCount` names of the table, as a run takes them. Raises std::bad_alloc.
TPageList PageListOf(const TFileNameSlot* fileNames, std::int32_t fileCount);

// Which pages a run takes, as the command line chose: the seed's listing (ScanSourceFiles) when
// neither is given.
struct TPageListing {
    // --recursive: the pages of the working folder's whole tree.
    bool Recursive = false;
    // --pages: the names that count as pages, each an fnmatch(3) pattern matched against the
    // name alone, letter case ignored; empty: "*.htm", as the seed's listing matches it (".html"
    // too).
    std::vector<std::string> Patterns;

    bool SeedsOwn() const noexcept { return !Recursive && Patterns.empty(); }
};

// A folder of the tree that could not be listed, so that its pages are missing from the run.
struct TUnlistedFolder {
    std::string Path; // relative to the working folder
    int Error = 0;    // errno
};

// Whether this build has ListPages: the Windows build has only the seed's listing.
bool PageListingAvailable() noexcept;

// Lists the pages of a listing other than the seed's (not SeedsOwn), by their paths relative to
// the working folder ("sub/a.htm"), in ascending byte order of those paths, without a cap. In
// each folder an entry is a page by the seed's rule: the search's attribute filter (no hidden
// file, nothing that is neither a file nor a folder, a link to a page taken as the page), a
// plain folder never. With Recursive, every folder below is listed too, except: the folder
// NewFile of the working folder and any folder that is the one NewFile leads to (the outputs are
// no pages), a symbolic link to a folder, a hidden folder (its name begins with "."), and a
// folder met before by another way (a bind mount of its own parent would never end). Each
// folder is opened from the one above it without following a link, so a link put in place
// meanwhile leads nowhere. Folders that cannot be listed go into `unlisted` (their pages are
// missing). Raises std::bad_alloc.
TPageList ListPages(const TPageListing& listing, std::vector<TUnlistedFolder>& unlisted);

// What to say of each folder that could not be listed, without the program's name: the folder,
// shown as a name is, and why.
std::vector<std::string> UnlistedTexts(const std::vector<TUnlistedFolder>& unlisted);
