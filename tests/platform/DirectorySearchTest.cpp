/*
 * Tests the directory listing layer: matching names against wildcard patterns, the attribute bits
 * given to each kind of entry, the mask that decides which entries a search returns, and the
 * search itself. Search builds a TDirectorySearch and drains it through Next, so each listing test
 * compares a whole ordered list of names. AttributesOf is asked through a directory descriptor
 * that the test opens and closes itself. The tests make real files, folders, FIFOs, sockets and
 * links in a temporary folder. One test makes the readdir call throw, to check that the
 * constructor leaves no descriptor open.
 */
#include "platform/DirectorySearch.h"
#include "support/CallFaults.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Collects each name Next yields, in the order given. An empty list means the search found
// nothing, and FolderTests relies on that.
std::vector<std::string> Search(const std::string& pattern, std::uint32_t mask)
{
    std::vector<std::string> names;
    TDirectorySearch search(pattern, mask);
    TSearchRec entry;
    while (search.Next(entry))
        names.push_back(entry.Name);
    return names;
}

} // namespace

TEST(MatchesPattern, FollowsTheWildcardRules)
{
    struct Case {
        const char* Name;
        const char* Pattern;
        bool Matches;
    };
    // Case is ignored, and a pattern ending in a three-letter extension also takes longer
    // extensions that begin with it (a.html), but not a name with a further suffix (a.htm.bak). A
    // lead byte in the name does not disturb the match.
    const Case cases[] = {
        {"a.htm", "*.htm", true},   {"A.HTM", "*.htm", true}, {"a.html", "*.htm", true},
        {"a.HTmL", "*.htm", true},  {".htm", "*.htm", true},  {"a.htmx", "*.htm", false},
        {"a.txt", "*.htm", false},  {"ahtm", "*.htm", false}, {"a.htm.bak", "*.htm", false},
        {"a.b.htm", "*.htm", true}, {"x", "*", true},         {".", "*", true},
        {"abc", "a?c", true},       {"ac", "a?c", false},     {"\x93\xFA.htm", "*.htm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " ~ " + c.Pattern);
        EXPECT_EQ(MatchesPattern(c.Name, c.Pattern), c.Matches);
    }
}

TEST(MatchesPattern, LongNamesOfStarsStayFast)
{
    // A naive backtracking matcher takes exponential time here; this one must just answer.
    const std::string name(200, 'a');
    EXPECT_FALSE(MatchesPattern(name, "*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(AdmittedByMask, ReturnsPlainEntriesAndThoseSharingTheMask)
{
    struct Case {
        std::uint32_t Attr;
        bool Admitted;
    };
    // With faDirectory as the mask, entries without the hidden or system bit pass. Hidden or
    // system entries pass only when they share a bit with the mask, so a hidden directory passes
    // and a hidden file does not.
    const Case cases[] = {
        {faArchive, true},
        {faArchive | faReadOnly, true},
        {faArchive | faHidden, false},
        {faSysFile, false},
        {faDirectory, true},
        {faDirectory | faHidden, true},
        {faDirectory | faSysFile, true},
        {faHidden | faSysFile, false},
        {0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Attr);
        EXPECT_EQ(AdmittedByMask(c.Attr, faDirectory), c.Admitted);
    }
}

TEST(AttributesOf, MapsEachKindOfEntry)
{
    TTempDir dir;
    WriteBytes(dir / "plain.htm", "x");
    WriteBytes(dir / ".hidden.htm", "x");
    std::filesystem::create_directory(dir / "folder.htm");
    std::filesystem::create_directory(dir / ".folder.htm");
    ASSERT_EQ(mkfifo((dir / "fifo.htm").c_str(), 0644), 0);
    MakeSocket(dir / "sock.htm");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.htm");
    std::filesystem::create_directory_symlink(dir / "folder.htm", dir / "link-to-folder.htm");
    std::filesystem::create_symlink(dir / "plain.htm", dir / "link-to-plain.htm");

    struct Case {
        const char* Name;
        std::uint32_t Attr;
    };
    // Links take their target's bits, a dangling link counts as a system file like a FIFO or
    // socket, and a leading dot adds faHidden.
    const Case cases[] = {
        {"plain.htm", faArchive},         {".hidden.htm", faArchive | faHidden},
        {"folder.htm", faDirectory},      {".folder.htm", faDirectory | faHidden},
        {"fifo.htm", faSysFile},          {"sock.htm", faSysFile},
        {"dangling.htm", faSysFile},      {"link-to-folder.htm", faDirectory},
        {"link-to-plain.htm", faArchive},
    };
    const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AttributesOf(fd, c.Name), c.Attr);
    }
    close(fd);
}

TEST(AttributesOf, ReadOnlyForAProcessThatMayNotWrite)
{
    TTempDir dir;
    WriteBytes(dir / "file.htm", "x");
    std::filesystem::create_directory(dir / "folder.htm");
    chmod((dir / "file.htm").c_str(), 0644);
    chmod((dir / "folder.htm").c_str(), 0755);
    chmod(dir.Path().c_str(), 0755);
    // Root may write anything, so the question is asked by a process with no rights. A folder it
    // may not write into is a plain directory all the same.
    const int attrs = RunInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 100;
        const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        // The folder's answer is folded in as bit 64, so one exit status carries both results back
        // from the child.
        return static_cast<int>(AttributesOf(fd, "file.htm")) |
               (AttributesOf(fd, "folder.htm") == faDirectory ? 64 : 0);
    });
    EXPECT_EQ(attrs, faArchive | faReadOnly | 64);
}

TEST(DirectorySearch, ListsMatchesInByteOrderThroughTheMask)
{
    TTempDir dir;
    for (const char* name : {"b.htm", "a.HTM", "c.html", "\x93\xFA.htm", "Z.htm", "n.txt"})
        WriteBytes(dir / name, "x");
    WriteBytes(dir / ".h.htm", "x");
    std::filesystem::create_directory(dir / "d.htm");
    ASSERT_EQ(mkfifo((dir / "f.htm").c_str(), 0644), 0);

    // Names come back sorted by bytes, so upper-case Z comes first and the name starting with 0x93
    // comes last. The hidden file and the FIFO are left out, and d.htm appears only when the mask
    // includes faDirectory.
    EXPECT_EQ(
        Search(dir / "*.htm", faDirectory),
        (std::vector<std::string>{"Z.htm", "a.HTM", "b.htm", "c.html", "d.htm", "\x93\xFA.htm"}));
    EXPECT_EQ(Search(dir / "*.htm", 0),
              (std::vector<std::string>{"Z.htm", "a.HTM", "b.htm", "c.html", "\x93\xFA.htm"}));
}

TEST(DirectorySearch, FolderTests)
{
    TTempDir dir;
    std::filesystem::create_directory(dir / "empty");
    WriteBytes(dir / "plain", "x");
    struct Case {
        std::string Pattern;
        bool Found;
    };
    const Case cases[] = {
        {dir / "empty/*", true},    // its "." entry is a directory
        {dir / "missing/*", false}, // nothing to list
        {dir / "plain/*", false},   // a file is no folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        EXPECT_EQ(!Search(c.Pattern, faDirectory).empty(), c.Found);
    }
    // An empty folder still lists its dot entries, which is why the search on it counts as found
    // above.
    EXPECT_EQ(Search(dir / "empty/*", faDirectory), (std::vector<std::string>{".", ".."}));
}

TEST(DirectorySearch, RelativePatternSearchesTheWorkingFolder)
{
    TTempDir dir;
    WriteBytes(dir / "page.htm", "x");
    // A pattern with no folder part is resolved against the working folder set here.
    TChdir here(dir.Path());
    EXPECT_EQ(Search("*.htm", faDirectory), (std::vector<std::string>{"page.htm"}));
}

TEST(DirectorySearch, MemoryRunningOutWhileListingLeavesNothingOpen)
{
    TTempDir dir;
    WriteBytes(dir / "a.htm", "a");
    const std::size_t before = OpenDescriptorCount();
    {
        // Readdir is made to throw bad_alloc while the constructor lists the folder. The
        // descriptor count checked afterwards must match the count taken before, so the folder
        // handle must be closed on that path.
        TCallFaults faults;
        faults.Throw(TCall::Readdir);
        EXPECT_THROW(TDirectorySearch(dir / "*.htm", 0), std::bad_alloc);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}
