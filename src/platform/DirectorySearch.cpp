#include "platform/DirectorySearch.h"

#include "platform/SystemCalls.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct TFolderListingCloser {
    void operator()(DIR* dir) const noexcept { Sys::Closedir(dir); }
};
using TFolderListing = std::unique_ptr<DIR, TFolderListingCloser>;

} // namespace

std::uint32_t AttributesOf(int folderFd, const AnsiString& name)
{
    std::uint32_t attr = 0;
    if (!name.empty() && name[0] == '.')
        attr |= faHidden;
    struct stat st;
    if (Sys::Fstatat(folderFd, name.c_str(), &st, 0) != 0)
        return attr | faSysFile; // a dangling link, or gone since the listing
    if (S_ISDIR(st.st_mode))
        return attr | faDirectory;
    if (!S_ISREG(st.st_mode))
        return attr | faSysFile;
    // Read-only says a file's bytes may not be changed. A folder's write permission says
    // something else (whether entries may be made in it), and as an attribute bit it would make
    // a folder named like a page that the user cannot write into count as a file.
    attr |= faArchive;
    if (Sys::Faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS) != 0)
        attr |= faReadOnly;
    return attr;
}

TDirectorySearch::TDirectorySearch(const AnsiString& pattern, std::uint32_t mask) : FMask(mask)
{
    const auto slash = pattern.rfind('/');
    AnsiString folder = slash == AnsiString::npos ? AnsiString(".") : pattern.substr(0, slash);
    if (folder.empty())
        folder = "/";
    const std::string_view filePattern = slash == AnsiString::npos
                                             ? std::string_view(pattern)
                                             : std::string_view(pattern).substr(slash + 1);

    FFolder = TFileHandle(Sys::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (FFolder.Fd() < 0)
        return;
    // The listing reads through a descriptor of its own, which closing it closes as well.
    TFileHandle listFd(Sys::Dup(FFolder.Fd()));
    if (listFd.Fd() < 0)
        return;
    const TFolderListing dir(Sys::Fdopendir(listFd.Fd()));
    if (!dir)
        return;
    listFd.Release();
    while (const dirent* e = Sys::Readdir(dir.get())) {
        std::string_view name(e->d_name);
        if (MatchesPattern(name, filePattern))
            FNames.emplace_back(name);
    }
    std::sort(FNames.begin(), FNames.end());
}

bool TDirectorySearch::Next(TSearchRec& entry)
{
    while (FNext < FNames.size()) {
        const AnsiString& name = FNames[FNext++];
        const std::uint32_t attr = AttributesOf(FFolder.Fd(), name);
        if (AdmittedByMask(attr, FMask)) {
            entry.Attr = attr;
            entry.Name = name;
            return true;
        }
    }
    return false;
}
