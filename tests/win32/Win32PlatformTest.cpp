#include "platform/CodePage.h"
#include "platform/DirectorySearch.h"
#include "platform/Exceptions.h"
#include "platform/FileAccess.h"
#include "platform/LocaleCodePage.h"
#include "platform/win32/Win32Text.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <langinfo.h>
#include <string>
#include <vector>
#include <windows.h>

// The Win32 platform layer on the system itself (under Wine on the build machine): what the
// POSIX build's suites check through locks, links and the system-call seam, checked here through
// sharing, the file system's own attributes and the system's code page.

namespace {

// "お知らせ" in Shift-JIS, and "表" (0x95 0x5C), whose second byte is a backslash.
const std::string Oshirase = "\x82\xA8\x92\x6D\x82\xE7\x82\xB9";
const std::string Hyou = "\x95\x5C";

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadThrough(const std::string& path)
{
    const TFileHandle file = OpenSourceFile(path);
    std::string bytes(file.Size(), '\0');
    ReadWhole(file, bytes.data(), bytes.size());
    return bytes;
}

// The names in a folder, as the system lists them.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A handle of another opener, without sharing, as another program holds a file it works on.
class THeldOpen {
public:
    explicit THeldOpen(const std::string& path)
        : FHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr))
    {
    }
    ~THeldOpen()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

template <class E, class F> E ErrorOf(F&& action)
{
    try {
        action();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return E("");
    }
    ADD_FAILURE() << "no error";
    return E("");
}

class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        char made[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(temp, "wm", 0, made), 0u);
        // The name GetTempFileName reserved becomes the test's folder.
        ASSERT_TRUE(DeleteFileA(made));
        ASSERT_TRUE(CreateDirectoryA(made, nullptr));
        Dir = made;
        SetSystemCodePage(*TCodePage::FromName("932"));
    }
    void TearDown() override
    {
        for (const std::string& name : Listing(Dir + "\\NewFile"))
            DeleteFileA((Dir + "\\NewFile\\" + name).c_str());
        RemoveDirectoryA((Dir + "\\NewFile").c_str());
        for (const std::string& name : Listing(Dir)) {
            SetFileAttributesA((Dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileA((Dir + "\\" + name).c_str()))
                RemoveDirectoryA((Dir + "\\" + name).c_str());
        }
        RemoveDirectoryA(Dir.c_str());
    }
    // Japanese names take the system's code page to be Shift-JIS: Wine's follows LANG.
    void NeedShiftJisSystem()
    {
        if (GetACP() != 932)
            GTEST_SKIP() << "the system code page is " << GetACP()
                         << ", not 932: run under LC_ALL=ja_JP.UTF-8 (scripts/test does)";
    }
    std::string Dir;
};

TEST_F(Win32Platform, SystemCodePageFactsAreTheSystemsOwn)
{
    // The code page the program runs in under the system's ANSI code page is the one Win32
    // describes: the same lead bytes, double-byte where the system says so.
    ASSERT_EQ(InitSystemCodePage(), "");
    const TCodePage& system = SystemCodePage();
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    TLeadByteRanges ranges{};
    std::copy(info.LeadByte, info.LeadByte + ranges.size(), ranges.begin());
    if (GetACP() == CP_UTF8) {
        EXPECT_EQ(system.Number(), 65001);
    } else {
        EXPECT_EQ(system.IconvName(), "CP" + std::to_string(GetACP()));
        EXPECT_EQ(system.LeadByteSet(), MakeLeadByteSet(ranges));
    }
    EXPECT_EQ(system.DoubleByte(), GetSystemMetrics(SM_DBCSENABLED) != 0);
    EXPECT_EQ(std::string(nl_langinfo(CODESET)), system.IconvName());
}

TEST_F(Win32Platform, TextsConvertWithoutStandInCharacters)
{
    const TCodePage sjis = *TCodePage::FromName("932");
    struct Case {
        const char* Utf8;
        std::optional<std::string> Bytes;
    };
    const Case cases[] = {
        {"お知らせ", Oshirase},
        {"表", Hyou},
        {"ｶﾅ", std::string("\xB6\xC5")},
        // No character of 932: no '?' and no best fit ("é" would become "e").
        {"é", std::nullopt},
        {"한", std::nullopt},
        {"€", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8);
        EXPECT_EQ(sjis.FromUtf8(c.Utf8), c.Bytes);
        if (c.Bytes) {
            EXPECT_EQ(sjis.ToUtf8(*c.Bytes), std::string(c.Utf8));
        }
    }
    // A lead byte without its second byte, and a pair 932 does not define, decode into nothing.
    EXPECT_EQ(sjis.ToUtf8("\x82"), std::nullopt);
    EXPECT_EQ(sjis.ToUtf8("\x85\x40"), std::nullopt);
    EXPECT_EQ(sjis.ToDisplay("a\x82"), "a\xEF\xBF\xBD");
    // A single-byte code page Windows has is taken by its glibc name, one with lead bytes is not.
    const auto latin1 = TCodePage::FromName("iso-8859-1");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->FromUtf8("é"), std::string("\xE9"));
    EXPECT_EQ(latin1->FromUtf8("お"), std::nullopt);
}

TEST_F(Win32Platform, SourceHeldOpenByAnotherProgramIsRefused)
{
    const std::string page = Dir + "\\a.htm";
    WriteBytes(page, "<p>a</p>");
    THeldOpen other(page);
    ASSERT_TRUE(other.Held());
    const auto error = ErrorOf<EFOpenError>([&] { OpenSourceFile(page); });
    EXPECT_EQ(error.Message(), "ﾌｧｲﾙ " + page + " は開けません");
    EXPECT_EQ(error.Cause(), page + ": in use by another program");
}

TEST_F(Win32Platform, OpenFilesAreSharedWithNoOne)
{
    const std::string page = Dir + "\\a.htm";
    WriteBytes(page, "<p>a</p>");
    auto othersOpen = [](const std::string& path, DWORD access) {
        const HANDLE other = CreateFileA(path.c_str(), access,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        const DWORD error = other == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        return error;
    };
    {
        const TFileHandle source = OpenSourceFile(page);
        EXPECT_EQ(othersOpen(page, GENERIC_WRITE), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(othersOpen(page, GENERIC_READ), DWORD(ERROR_SHARING_VIOLATION));
    }
    {
        const TFileHandle output = CreateOutputFile(Dir + "\\b.htm");
        EXPECT_EQ(othersOpen(Dir + "\\b.htm", GENERIC_READ), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(othersOpen(page, GENERIC_WRITE), 0u);
}

TEST_F(Win32Platform, OpenSourceRefusesFoldersAndMissingFiles)
{
    ASSERT_TRUE(CreateDirectoryA((Dir + "\\d.htm").c_str(), nullptr));
    struct Case {
        std::string Name;
        std::string Why;
    };
    const Case cases[] = {
        {Dir + "\\d.htm", "not a regular file"},
        {Dir + "\\missing.htm", SystemText(ERROR_FILE_NOT_FOUND)},
        {"NUL", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto error = ErrorOf<EFOpenError>([&] { OpenSourceFile(c.Name); });
        EXPECT_EQ(error.Message(), "ﾌｧｲﾙ " + c.Name + " は開けません");
        EXPECT_EQ(error.Cause(), c.Name + ": " + c.Why);
    }
}

TEST_F(Win32Platform, JapaneseNamesAreReadAndWritten)
{
    NeedShiftJisSystem();
    // The names as the system's A calls take them, Shift-JIS bytes, one with a 0x5C second byte.
    for (const std::string& name : {Oshirase + ".htm", Hyou + ".htm"}) {
        SCOPED_TRACE(name);
        WriteBytes(Dir + "\\" + name, "<p>" + Oshirase + "</p>\r\n");
        EXPECT_EQ(ReadThrough(Dir + "\\" + name), "<p>" + Oshirase + "</p>\r\n");
        TOutputFolder outputs(Dir + "\\NewFile", true);
        outputs.Save(name, "new", 3);
        EXPECT_EQ(ReadBytes(Dir + "\\NewFile\\" + name), "new");
    }
    TDirectorySearch search(Dir + "/*.htm", 0);
    std::vector<std::string> found;
    for (TSearchRec entry; search.Next(entry);)
        found.push_back(entry.Name);
    EXPECT_EQ(found, (std::vector<std::string>{Oshirase + ".htm", Hyou + ".htm"}));
    // A pattern whose name part holds that 0x5C byte is no folder part ending there.
    WriteBytes(Dir + "\\a" + Hyou + "b.htm", "x");
    TDirectorySearch byName(Dir + "/a" + Hyou + "b*", 0);
    TSearchRec entry;
    ASSERT_TRUE(byName.Next(entry));
    EXPECT_EQ(entry.Name, "a" + Hyou + "b.htm");
    EXPECT_FALSE(byName.Next(entry));
}

TEST_F(Win32Platform, NamesTheCodePageCannotHoldReachNoOtherFile)
{
    NeedShiftJisSystem();
    // "café.htm" would be listed as "cafe.htm", the other page, by its best fit.
    const std::wstring folder(Dir.begin(), Dir.end());
    const std::vector<std::wstring> names = {L"caf\u00E9.htm", L"cafe.htm", L"\uD55C.htm"};
    for (const std::wstring& name : names) {
        const HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    TDirectorySearch search(Dir + "/*.htm", 0);
    std::vector<std::string> found;
    for (TSearchRec entry; search.Next(entry);)
        found.push_back(entry.Name);
    EXPECT_EQ(found, (std::vector<std::string>{"?.htm", "caf?.htm", "cafe.htm"}));
    const auto error = ErrorOf<EFOpenError>([&] { OpenSourceFile(Dir + "\\caf?.htm"); });
    EXPECT_EQ(error.Cause(), Dir + "\\caf?.htm: its name holds a character the system code page "
                                   "cannot hold (shown as ?)");
    // The system's A calls cannot name them: the clean-up goes by their own names.
    for (const std::wstring& name : names)
        DeleteFileW((folder + L"\\" + name).c_str());
}

TEST_F(Win32Platform, OutputsAreWholeOrOld)
{
    const std::string folder = Dir + "\\NewFile";
    TOutputFolder outputs(folder, true);
    outputs.Save("a.htm", "first, longer", 13);
    EXPECT_EQ(ReadBytes(folder + "\\a.htm"), "first, longer");
    // Replaced whole, keeping what the user gave the old one.
    ASSERT_TRUE(SetFileAttributesA((folder + "\\a.htm").c_str(), FILE_ATTRIBUTE_HIDDEN));
    TOutputFolder again(folder, true);
    again.Save("a.htm", "second", 6);
    EXPECT_EQ(ReadBytes(folder + "\\a.htm"), "second");
    EXPECT_TRUE(GetFileAttributesA((folder + "\\a.htm").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((folder + "\\a.htm").c_str(), FILE_ATTRIBUTE_NORMAL);

    struct Case {
        std::string Name;
        std::string Why;
    };
    {
        // An old output another program holds is left as it is, and nothing is left beside it.
        THeldOpen other(folder + "\\a.htm");
        ASSERT_TRUE(other.Held());
        const auto error = ErrorOf<EFCreateError>([&] { again.Save("a.htm", "third", 5); });
        EXPECT_EQ(error.Message(), "ﾌｧｲﾙ " + folder + "/a.htm を作成できません");
        EXPECT_EQ(error.Cause(), folder + "/a.htm: in use by another program");
    }
    EXPECT_EQ(ReadBytes(folder + "\\a.htm"), "second");
    // A source of the run, a read-only file, a folder and names that are no plain name.
    WriteBytes(folder + "\\ro.htm", "kept");
    ASSERT_TRUE(SetFileAttributesA((folder + "\\ro.htm").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\d.htm").c_str(), nullptr));
    TFileIdentity source;
    ASSERT_TRUE(IdentityOf(folder + "\\a.htm", source));
    TOutputFolder guarded(folder, true, {source});
    const Case cases[] = {
        {"a.htm", "one of the pages of the run: no page is ever written"},
        {"ro.htm", "a read-only file"},
        {"d.htm", "not a regular file"},
        {"x\\y.htm", "no plain name of a file in the folder"},
        {"c:y.htm", "no plain name of a file in the folder"},
        {"dot.", "no plain name of a file in the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto error = ErrorOf<EFCreateError>([&] { guarded.Save(c.Name, "x", 1); });
        EXPECT_EQ(error.Cause(), folder + "/" + c.Name + ": " + c.Why);
    }
    RemoveDirectoryA((folder + "\\d.htm").c_str());
    SetFileAttributesA((folder + "\\ro.htm").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(folder + "\\a.htm"), "second");
    EXPECT_EQ(ReadBytes(folder + "\\ro.htm"), "kept");
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"a.htm", "ro.htm"}));
}

TEST_F(Win32Platform, MissingFolderFailsEverySaveAndNoCheck)
{
    TOutputFolder outputs(Dir + "\\none\\NewFile", true);
    const auto error = ErrorOf<EFCreateError>([&] { outputs.Save("a.htm", "x", 1); });
    EXPECT_EQ(error.Message(), "ﾌｧｲﾙ " + Dir + "\\none\\NewFile/a.htm を作成できません");
    EXPECT_EQ(error.Cause(), Dir + "\\none\\NewFile: " + SystemText(ERROR_PATH_NOT_FOUND));
    TOutputFolder notMade(Dir + "\\NewFile", false);
    EXPECT_NO_THROW(notMade.Check("a.htm"));
}

TEST_F(Win32Platform, HiddenNamesOfEndedRunsAreRemoved)
{
    const std::string folder = Dir + "\\NewFile";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // No process has id 3 (ids are multiples of 4), this one runs, and the rest are no hidden
    // names of a run.
    const std::string running = ".wordmill-" + std::to_string(GetCurrentProcessId()) + "-0";
    for (const std::string& name : {std::string(".wordmill-3-0"), running,
                                    std::string(".wordmill-03-0"), std::string(".wordmill-3-")})
        WriteBytes(folder + "\\" + name, "x");
    TOutputFolder outputs(folder, false);
    EXPECT_EQ(outputs.RemoveEndedRunsHiddenNames(), 1u);
    std::vector<std::string> left = {".wordmill-03-0", ".wordmill-3-", running};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Listing(folder), left);
}

TEST_F(Win32Platform, DirectorySearchReportsTheFileSystemsAttributes)
{
    WriteBytes(Dir + "\\b.htm", "b");
    WriteBytes(Dir + "\\A.HTM", "a");
    WriteBytes(Dir + "\\c.html", "c");
    WriteBytes(Dir + "\\h.htm", "h");
    WriteBytes(Dir + "\\r.htm", "r");
    WriteBytes(Dir + "\\x.txt", "x");
    ASSERT_TRUE(CreateDirectoryA((Dir + "\\f.htm").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA((Dir + "\\h.htm").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesA((Dir + "\\r.htm").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    struct Case {
        std::uint32_t Mask;
        std::vector<std::pair<std::string, std::uint32_t>> Found;
    };
    // The words as the file system keeps them, in byte order of the names. (A name beginning with
    // a dot is hidden under Wine, which maps Unix's custom, and not on Windows: none is here.)
    const Case cases[] = {
        {0,
         {{"A.HTM", faArchive},
          {"b.htm", faArchive},
          {"c.html", faArchive},
          {"r.htm", faReadOnly | faArchive}}},
        {faHidden | faDirectory,
         {{"A.HTM", faArchive},
          {"b.htm", faArchive},
          {"c.html", faArchive},
          {"f.htm", faDirectory},
          {"h.htm", faHidden | faArchive},
          {"r.htm", faReadOnly | faArchive}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mask);
        TDirectorySearch search(Dir + "/*.htm", c.Mask);
        std::vector<std::pair<std::string, std::uint32_t>> found;
        for (TSearchRec entry; search.Next(entry);)
            found.emplace_back(entry.Name, entry.Attr);
        EXPECT_EQ(found, c.Found);
    }
}

} // namespace
