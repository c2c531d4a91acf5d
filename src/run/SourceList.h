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
