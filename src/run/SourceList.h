#pragma once

#include <cstddef>
#include <cstdint>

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
