// The pages of a folder's tree (--recursive) and of other names (--pages): which are listed, in
// which order, and where their outputs go in NewFile, never through a link.

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileAccess.h"
#include "run/SourceList.h"
#include "support/RunFolder.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Sjis(const char* utf8)
{
    return *TCodePage::FromCodeset("SHIFT_JIS").FromUtf8(utf8);
}

// A file at `path` below `root`, its folders made first.
void Put(const fs::path& root, const std::string& path, const std::string& bytes = "x")
{
    fs::create_directories((root / path).parent_path());
    WriteBytes((root / path).string(), bytes);
}

std::vector<std::string> Listed(const fs::path& folder, const TPageListing& listing,
                                std::vector<TUnlistedFolder>* unlisted = nullptr)
{
    const TChdir here(folder);
    std::vector<TUnlistedFolder> none;
    return ListPages(listing, unlisted ? *unlisted : none);
}

const TPageListing WholeTree{true, {}};

std::vector<std::string> Names(const TRunOutcome& outcome)
{
    std::vector<std::string> names;
    for (const TPageReport& page : outcome.Done)
        names.push_back(page.Name);
    return names;
}

} // namespace

// Each case builds its tree in a fresh temporary folder and lists it with its own options; the
// expected names are relative to that folder, in the order the listing must give them.
TEST(PageTree, WhichPagesAreListedAndInWhichOrder)
{
    // A path of 300 nested folders named d, 605 bytes in all with the page name, to show that
    // depth alone never drops a page.
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i < 300; ++i)
            path += "d/";
        return path + "p.htm";
    }();
    struct Case {
        const char* What;
        std::function<void(const fs::path&)> Make;
        TPageListing Listing;
        std::vector<std::string> Pages;
    };
    const Case cases[] = {
        {"nested folders, in byte order of the whole path",
         [](const fs::path& d) {
             // Byte order of the whole path: "B/x.htm" (0x42) comes before "a.htm" (0x61), and
             // "b.htm" before "b/c.htm" because '.' (0x2E) is below '/' (0x2F); z.txt and g.txt
             // are not pages, while f.HTM is, whatever its case.
             for (const char* name : {"a.htm", "b/c.htm", "b/d/e.html", "b.htm", "B/x.htm", "z.txt",
                                      "b/d/f.HTM", "b/d/g.txt"})
                 Put(d, name);
         },
         WholeTree,
         {"B/x.htm", "a.htm", "b.htm", "b/c.htm", "b/d/e.html", "b/d/f.HTM"}},
        {"links: a link to a folder is not entered, a link to a page is a page, as at the top",
         [](const fs::path& d) {
             Put(d, "real/p.htm");
             // A folder link named lnk and one named folder.htm are both left out, a page link
             // (again.htm) is listed, a dangling one (dead.htm) is not, and up, a link to "..", is
             // never followed.
             fs::create_directory_symlink("real", d / "lnk");
             fs::create_directory_symlink("real", d / "folder.htm");
             fs::create_symlink("p.htm", d / "real/again.htm");
             fs::create_symlink("missing.htm", d / "real/dead.htm");
             fs::create_directory_symlink("..", d / "real/up");
         },
         WholeTree,
         {"real/again.htm", "real/p.htm"}},
        {"a folder named like a page is entered, never taken for one",
         [](const fs::path& d) { Put(d, "x.htm/in.htm"); },
         WholeTree,
         {"x.htm/in.htm"}},
        {"NewFile is never entered; a folder of that name further down is a folder like any",
         [](const fs::path& d) {
             Put(d, "a.htm");
             Put(d, "NewFile/a.htm");
             Put(d, "NewFile/sub/b.htm");
             Put(d, "sub/NewFile/c.htm");
         },
         WholeTree,
         {"a.htm", "sub/NewFile/c.htm"}},
        {"the folder NewFile leads to is not entered either",
         [](const fs::path& d) {
             Put(d, "a.htm");
             Put(d, "site/out/old.htm");
             Put(d, "site/page.htm");
             // NewFile here is a link to site/out, so old.htm under site/out is left out even
             // though site itself is listed.
             fs::create_directory_symlink("site/out", d / "NewFile");
         },
         WholeTree,
         {"a.htm", "site/page.htm"}},
        {"hidden files and folders are passed over",
         [](const fs::path& d) {
             Put(d, ".h.htm");
             Put(d, ".git/x.htm");
             Put(d, "sub/.y.htm");
             Put(d, "sub/p.htm");
         },
         WholeTree,
         {"sub/p.htm"}},
        {"names in several encodings, as the file system holds their bytes",
         [](const fs::path& d) {
             // Shift_JIS, UTF-8 and Latin-1 names side by side: the expected order follows their
             // first bytes, 0x93 for the Shift_JIS 日, 0xE6 for the UTF-8 one and 0xE9 for é.
             Put(d, Sjis("日本") + "/" + Sjis("頁") + ".htm");
             Put(d, "日本語/a.htm");
             Put(d, "\xE9t\xE9/b.htm");
         },
         WholeTree,
         {Sjis("日本") + "/" + Sjis("頁") + ".htm", "日本語/a.htm", "\xE9t\xE9/b.htm"}},
        {"deep nesting", [&](const fs::path& d) { Put(d, deep); }, WholeTree, {deep}},
        {"--pages with --recursive",
         [](const fs::path& d) {
             // Patterns replace the default page names, so c.htm is out, and *.shtml takes d.SHTML
             // as well; with recursion, sub/e.txt is found through *.txt.
             for (const char* name : {"a.shtml", "b.txt", "c.htm", "d.SHTML", "sub/e.txt"})
                 Put(d, name);
         },
         {true, {"*.shtml", "*.txt"}},
         {"a.shtml", "b.txt", "d.SHTML", "sub/e.txt"}},
        {"--pages without it: the folder alone",
         [](const fs::path& d) {
             for (const char* name : {"a.shtml", "b.txt", "c.htm", "sub/e.txt"})
                 Put(d, name);
         },
         {false, {"*.shtml", "*.txt"}},
         {"a.shtml", "b.txt"}},
        {"a pattern is taken as written: *.htm takes no .html",
         [](const fs::path& d) {
             // "[x].htm" sorts ahead of "a.htm" because '[' (0x5B) is below 'a' (0x61).
             Put(d, "a.htm");
             Put(d, "b.html");
             Put(d, "[x].htm");
         },
         {false, {"*.htm"}},
         {"[x].htm", "a.htm"}},
        {"the shell's classes and ?",
         [](const fs::path& d) {
             // p[0-9] rejects pa.txt, and the single ? in tx? rejects p10.txt, whose stem is one
             // character too long.
             for (const char* name : {"p1.txt", "p2.txt", "pa.txt", "p10.txt"})
                 Put(d, name);
         },
         {false, {"p[0-9].tx?"}},
         {"p1.txt", "p2.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        c.Make(dir.Path());
        std::vector<TUnlistedFolder> unlisted;
        EXPECT_EQ(Listed(dir.Path(), c.Listing, &unlisted), c.Pages);
        // None of these trees may leave a folder unlisted.
        EXPECT_TRUE(unlisted.empty());
    }
}

TEST(PageTree, NoCapButTheSeedsOwnListing)
{
    TTempDir dir;
    // 501 top-level pages, 501 under sub and 501 .txt names that the default listing skips.
    for (int i = 0; i < 501; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.htm", i);
        Put(dir.Path(), name);
        Put(dir.Path(), std::string("sub/") + name);
        Put(dir.Path(), std::string(name) + ".txt");
    }
    const std::vector<std::string> tree = Listed(dir.Path(), WholeTree);
    // 501 pages at the top and 501 under sub: every top-level page comes before sub/ because 'p'
    // (0x70) is below 's' (0x73), so index 500 is p500.htm and index 1001 is sub/p500.htm.
    ASSERT_EQ(tree.size(), 1002u);
    EXPECT_EQ(tree[500], "p500.htm");
    EXPECT_EQ(tree[1001], "sub/p500.htm");
    EXPECT_EQ(Listed(dir.Path(), {false, {"*.txt"}}).size(), 501u);
    // The seed's listing keeps its 500.
    const TChdir here(dir.Path());
    auto table = std::make_unique<TFileNameSlot[]>(MaxFiles);
    std::size_t leftOut = 0;
    // Here the seed's scan stops at 500 and counts the one page it leaves out in leftOut.
    EXPECT_EQ(ScanSourceFiles(table.get(), &leftOut), 500);
    EXPECT_EQ(leftOut, 1u);
}

TEST(PageTree, EachOutputUnderItsRelativePathInNewFile)
{
    // The expected error names the deepest output, sub/deep/c.htm, which is the one refused in
    // each failing case below.
    const std::string refused = "ﾌｧｲﾙ ./NewFile/sub/deep/c.htm を作成できません";
    struct Case {
        const char* What;
        std::function<void(const TRunFolder&)> Prepare;
        bool DryRun;
        std::string Error;
        TTree Outputs;
    };
    // Outputs describes NewFile as relative paths, each marked as a file or folder; each page's
    // single letter becomes upper case through the rows, and CR LF is added.
    const TTree whole = {{"a.htm", "file A\r\n"},
                         {"sub", "folder"},
                         {"sub/b.htm", "file B\r\n"},
                         {"sub/deep", "folder"},
                         {"sub/deep/c.htm", "file C\r\n"}};
    const Case cases[] = {
        {"NewFile missing: made, with its subfolders", [](const TRunFolder&) {}, false, "", whole},
        {"old outputs in the subfolders are replaced, other files kept",
         [](const TRunFolder& r) {
             // A 100-byte leftover at c.htm's output path has to be overwritten, while keep.txt,
             // which no page writes, must remain.
             Put(r.At("NewFile"), "sub/deep/c.htm", std::string(100, 'o'));
             Put(r.At("NewFile"), "sub/keep.txt", "keep");
         },
         false, "",
         [&] {
             TTree t = whole;
             t["sub/keep.txt"] = "file keep";
             return t;
         }()},
        {"NewFile/sub a plain file: refused, nothing written",
         [](const TRunFolder& r) { Put(r.At("NewFile"), "sub", "plain"); },
         false,
         refused,
         {{"sub", "file plain"}}},
        {"NewFile/sub a link to a folder outside: refused, nothing written through it",
         [](const TRunFolder& r) {
             fs::create_directory(r.At("NewFile"));
             // NewFile/sub points outside the run folder, and the run must not write through it.
             fs::create_directory_symlink(r.Outside, r.At("NewFile/sub"));
         },
         false,
         refused,
         {{"sub", "link to "}}},
        {"a link deeper down",
         [](const TRunFolder& r) {
             fs::create_directories(r.At("NewFile/sub"));
             fs::create_directory_symlink(r.Outside, r.At("NewFile/sub/deep"));
         },
         false,
         refused,
         {{"sub", "folder"}, {"sub/deep", "link to "}}},
        {"a dry run refuses the same, and makes nothing",
         [](const TRunFolder& r) { Put(r.At("NewFile"), "sub", "plain"); },
         true,
         refused,
         {{"sub", "file plain"}}},
        {"a dry run with no NewFile: nothing to refuse", [](const TRunFolder&) {}, true, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFolder run;
        // Three pages in three depths, so that every level of the output tree is needed.
        run.Pages({{"a.htm", "a"}});
        Put(run.Work, "sub/b.htm", "b");
        Put(run.Work, "sub/deep/c.htm", "c");
        run.Listing = WholeTree;
        c.Prepare(run);
        const TRunOutcome outcome =
            run.RunPages({{"a", "A"}, {"b", "B"}, {"c", "C"}}, 1 << 20, c.DryRun);
        EXPECT_EQ(outcome.Error, c.Error);
        TTree outputs = run.Outputs();
        // A link's target is the test's own temp folder: only its kind is compared.
        for (auto& [name, entry] : outputs)
            if (entry.starts_with("link to ") && c.Outputs.contains(name) &&
                c.Outputs.at(name) == "link to ")
                entry = "link to ";
        EXPECT_EQ(outputs, c.Outputs);
        // Done is checked only for runs that finish; it lists the pages in the reverse of their
        // listing order.
        if (c.Error.empty()) {
            EXPECT_EQ(Names(outcome),
                      (std::vector<std::string>{"sub/deep/c.htm", "sub/b.htm", "a.htm"}));
        }
    }
}

TEST(PageTree, ARefusedSubfolderSaysWhy)
{
    struct Case {
        const char* What;
        std::function<void(const fs::path&)> Prepare;
        std::string Cause;
    };
    const Case cases[] = {
        {"a link",
         [](const fs::path& d) { fs::create_directory_symlink("/tmp", d / "NewFile/sub"); },
         "./NewFile/sub: a symbolic link on the way to it: no output is written through one"},
        {"a file", [](const fs::path& d) { WriteBytes((d / "NewFile/sub").string(), ""); },
         "./NewFile/sub: not a folder"},
        {"an empty part of the name", [](const fs::path&) {}, "./NewFile/sub/: Invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        fs::create_directory(dir.Path() / "NewFile");
        c.Prepare(dir.Path());
        const TChdir here(dir.Path());
        TOutputFolder outputs("./NewFile", true);
        // A doubled slash gives the name an empty part, which the save must refuse before anything
        // is written.
        const std::string name =
            std::string(c.What) == "an empty part of the name" ? "sub//a.htm" : "sub/a.htm";
        try {
            outputs.Save(name, "x", 1);
            // Save returned without throwing, which no case here allows.
            ADD_FAILURE() << "saved";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(ErrorText(error), "ﾌｧｲﾙ ./NewFile/" + name + " を作成できません");
            EXPECT_EQ(ErrorCause(error), c.Cause);
        }
        // In every case, even one where the expected exception was not the one thrown, no output
        // may exist under sub.
        EXPECT_FALSE(fs::exists(dir.Path() / "NewFile/sub/a.htm"));
    }
}
