#include "run/SourceList.h"

#include "platform/DirectorySearch.h"

#include <cstring>

std::int32_t ScanSourceFiles(TFileNameSlot* fileNames, std::size_t* leftOut)
{
    std::int32_t count = 0;
    TDirectorySearch search("*.htm", faDirectory);
    TSearchRec entry;
    while (search.Next(entry)) {
        // Exactly 16: a plain directory. One that carries any other bit is taken like a file.
        if (entry.Attr == faDirectory)
            continue;
        // Names are at most NAME_MAX bytes, so one always fits with its ending zero; the guard
        // keeps the table safe from any search that reports longer ones.
        if (entry.Name.size() >= NameSlotSize)
            continue;
        if (count == MaxFiles) {
            ++*leftOut;
            continue;
        }
        std::memcpy(fileNames[count], entry.Name.data(), entry.Name.size());
        ++count;
        if (count == MaxFiles && !leftOut)
            break;
    }
    return count;
}

TPageList PageListOf(const TFileNameSlot* fileNames, std::int32_t fileCount)
{
    TPageList pages;
    pages.reserve(static_cast<std::size_t>(fileCount));
    for (std::int32_t i = 0; i < fileCount; ++i)
        pages.emplace_back(fileNames[i]);
    return pages;
}
