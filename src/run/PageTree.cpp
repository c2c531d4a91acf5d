/*
 * Lists the run's pages beneath the working folder. ListPages opens the folder, records where
 * NewFile leads, then lists one folder at a time through ListFolder, which adds page names and
 * pushes the subfolders to list next. Every later folder is opened relative to the top handle. A
 * set of device and inode pairs keeps a folder from being listed twice. Folders that cannot be
 * opened or listed go into `unlisted` rather than ending the listing. Pages and unlisted folders
 * come back sorted by path, and UnlistedTexts turns the unlisted ones into warning lines.
 */
#include "run/SourceList.h"

#include "platform/DirectorySearch.h"
#include "platform/FileAccess.h"
#include "platform/LocaleCodePage.h"
#include "platform/SystemCalls.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>

bool PageListingAvailable() noexcept
{
    return true;
}

namespace {

struct TListingCloser {
    void operator()(DIR* dir) const noexcept { Sys::Closedir(dir); }
};

bool IsPageName(std::string_view name, const TPageListing& listing)
{
    // With no patterns, only *.htm is taken, through MatchesPattern. Otherwise fnmatch needs a
    // zero-ended copy, and FNM_CASEFOLD makes a pattern "*.htm" take "INDEX.HTM" too.
    if (listing.Patterns.empty())
        return MatchesPattern(name, "*.htm");
    const std::string zeroEnded(name);
    for (const std::string& pattern : listing.Patterns)
        if (fnmatch(pattern.c_str(), zeroEnded.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

struct TFolderId {
    dev_t Device;
    ino_t Inode;
    friend bool operator<(const TFolderId& a, const TFolderId& b)
    {
        // Orders by device first, then inode, so that a folder's identity can key a std::set.
        return a.Device != b.Device ? a.Device < b.Device : a.Inode < b.Inode;
    }
};

// Lists one folder, open as `folder` and named `prefix` ("" for the working folder, else ending
// in "/"): its pages into `pages`, the folders to list next into `below`.
void ListFolder(TFileHandle folder, const std::string& prefix, const TPageListing& listing,
                const std::optional<TFolderId>& outputs, std::set<TFolderId>& met, TPageList& pages,
                std::vector<std::string>& below, std::vector<TUnlistedFolder>& unlisted)
{
    const int fd = folder.Fd();
    // fdopendir takes over the descriptor it is given, and closedir closes it. A duplicate goes
    // in, so `fd` stays open for AttributesOf and Fstatat below.
    TFileHandle listFd(Sys::Dup(fd));
    const std::unique_ptr<DIR, TListingCloser> dir(listFd.Fd() < 0 ? nullptr
                                                                   : Sys::Fdopendir(listFd.Fd()));
    if (!dir) {
        // The folder's path without its trailing slash, or "." for the working folder, with errno
        // from Dup or Fdopendir.
        unlisted.push_back({prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1), errno});
        return;
    }
    // The DIR now owns the duplicate, so the handle lets it go and closedir alone closes it.
    listFd.Release();
    while (const dirent* e = Sys::Readdir(dir.get())) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        if (IsPageName(name, listing)) {
            const std::uint32_t attr = AttributesOf(fd, AnsiString(name));
            // Exactly 16: a plain folder, as the seed's listing passes it over.
            if (AdmittedByMask(attr, faDirectory) && attr != faDirectory)
                pages.push_back(prefix + std::string(name));
        }
        // Entries starting with a dot, and an entry named NewFile in the working folder only, are
        // never descended into. A page name has already been checked above.
        if (!listing.Recursive || name[0] == '.' || (prefix.empty() && name == "NewFile"))
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder show as a link, not a folder, so links are
        // not walked.
        if (Sys::Fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const TFolderId id{st.st_dev, st.st_ino};
        // Equal ids are neither less nor greater, so the folder NewFile leads to is skipped. A
        // false `second` from insert means the folder was met already.
        if ((outputs && !(id < *outputs) && !(*outputs < id)) || !met.insert(id).second)
            continue;
        below.push_back(prefix + std::string(name));
    }
}

} // namespace

TPageList ListPages(const TPageListing& listing, std::vector<TUnlistedFolder>& unlisted)
{
    TPageList pages;
    TFileHandle top(Sys::Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.Fd() < 0) {
        unlisted.push_back({".", errno});
        return pages;
    }
    std::set<TFolderId> met;
    std::optional<TFolderId> outputs;
    struct stat st;
    // The top folder starts in `met`, so no way back to it from below lists it again.
    if (Sys::Fstat(top.Fd(), &st) == 0)
        met.insert({st.st_dev, st.st_ino});
    // Where NewFile leads, links followed: its outputs are never taken for pages, whatever way
    // the tree reaches them.
    if (Sys::Fstatat(top.Fd(), "NewFile", &st, 0) == 0 && S_ISDIR(st.st_mode))
        outputs = TFolderId{st.st_dev, st.st_ino};
    std::vector<std::string> toList;
    // ListFolder takes a handle of its own, and this duplicate leaves `top` open for each later
    // OpenFolderBelow.
    TFileHandle listed(Sys::Dup(top.Fd()));
    ListFolder(std::move(listed), "", listing, outputs, met, pages, toList, unlisted);
    // Used as a stack, so the last folder found is listed first. The order does not matter, since
    // pages and errors are sorted at the end.
    while (!toList.empty()) {
        const std::string path = std::move(toList.back());
        toList.pop_back();
        TFileHandle folder = OpenFolderBelow(top.Fd(), path, false, O_RDONLY);
        if (folder.Fd() < 0) {
            unlisted.push_back({path, errno});
            continue;
        }
        ListFolder(std::move(folder), path + "/", listing, outputs, met, pages, toList, unlisted);
    }
    // Plain string order puts "a.htm" before "a/b.htm", since '.' sorts before '/'.
    std::sort(pages.begin(), pages.end());
    std::sort(unlisted.begin(), unlisted.end(),
              [](const TUnlistedFolder& a, const TUnlistedFolder& b) { return a.Path < b.Path; });
    return pages;
}

std::vector<std::string> UnlistedTexts(const std::vector<TUnlistedFolder>& unlisted)
{
    std::vector<std::string> texts;
    for (const TUnlistedFolder& folder : unlisted) {
        // strerrordesc_np gives the error's description, or null for an unknown number. The number
        // itself is shown then, as in "error 4242".
        const char* why = strerrordesc_np(folder.Error);
        texts.push_back("the folder " + ShowFileName(folder.Path) + " cannot be listed (" +
                        (why ? why : "error " + std::to_string(folder.Error)) +
                        "): its pages are left out");
    }
    return texts;
}
