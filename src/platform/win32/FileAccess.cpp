#include "platform/FileAccess.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/LocaleCodePage.h"
#include "platform/win32/Win32Text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <windows.h>

// Files are opened without sharing: while the program holds one, no other program can open it at
// all, which is what the POSIX build's lock gives among programs that lock, and more. A handle is
// kept in TFileHandle's int, as Win32 allows (a kernel handle's significant bits fit in 32).

namespace {

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int FdOf(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// Why a file is refused, for stderr: the box's texts are the same for every cause.
constexpr std::string_view InUseWhy = "in use by another program";
constexpr std::string_view LinkWhy =
    "a symbolic link or junction: no output is written through one";
constexpr std::string_view SecondNameWhy =
    "the file has another name as well (a hard link): no output is written through one";
constexpr std::string_view SourceWhy = "one of the pages of the run: no page is ever written";
constexpr std::string_view NotRegularWhy = "not a regular file";
constexpr std::string_view NotFolderWhy = "not a folder";
constexpr std::string_view ReadOnlyWhy = "a read-only file";
constexpr std::string_view UnheldNameWhy =
    "its name holds a character the system code page cannot hold (shown as ?)";
constexpr std::string_view UnfitNameWhy = "no plain name of a file in the folder";

std::string FailureWhy(DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return std::string(InUseWhy);
    return SystemText(error);
}

std::string CauseAt(std::string_view name, std::string_view why)
{
    return ShowFileName(name) + ": " + std::string(why);
}

[[noreturn]] void RaiseOpenError(const AnsiString& name, std::string_view why)
{
    throw EFOpenError(FormatFileMessage(Messages::FOpenError, name), CauseAt(name, why));
}

[[noreturn]] void RaiseCreateError(const AnsiString& name, std::string_view why,
                                   std::string_view at = {})
{
    throw EFCreateError(FormatFileMessage(Messages::FCreateError, name),
                        CauseAt(at.empty() ? std::string_view(name) : at, why));
}

[[noreturn]] void RaiseWriteError(const AnsiString& name, std::string_view why)
{
    throw EWriteError(Messages::WriteError, CauseAt(name, why));
}

TFileIdentity IdentityIn(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsOneOf(const BY_HANDLE_FILE_INFORMATION& info, const TFileIdentities& identities)
{
    const TFileIdentity identity = IdentityIn(info);
    for (const auto& id : identities)
        if (id == identity)
            return true;
    return false;
}

// An entry in an output's place, by its attributes: only a regular file may be opened, and none
// that is a link of any kind (a reparse point: symbolic link, junction, mount point).
// A read-only file is refused by its attribute, as Windows refuses to open it for writing: the
// system does not, under Wine, for an administrator (root).
void RefuseUnlessRegular(DWORD attributes, const AnsiString& shown)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        RaiseCreateError(shown, LinkWhy);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RaiseCreateError(shown, NotRegularWhy);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        RaiseCreateError(shown, ReadOnlyWhy);
}

// An open file in an output's place: a file on disk (no device: "CON", "NUL"), of one name, that
// is no page of the run.
void GuardOldOutput(HANDLE file, const AnsiString& shown, const TFileIdentities& keepUnchanged,
                    BY_HANDLE_FILE_INFORMATION& info)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        RaiseCreateError(shown, NotRegularWhy);
    if (!GetFileInformationByHandle(file, &info))
        RaiseCreateError(shown, SystemText(GetLastError()));
    RefuseUnlessRegular(info.dwFileAttributes, shown);
    if (info.nNumberOfLinks > 1)
        RaiseCreateError(shown, SecondNameWhy);
    if (IsOneOf(info, keepUnchanged))
        RaiseCreateError(shown, SourceWhy);
}

template <class TTransfer> bool TransferAll(std::size_t count, TTransfer transfer)
{
    for (std::size_t done = 0; done < count;) {
        // Win32's calls take at most 4 GiB less one at a time.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD moved = 0;
        if (!transfer(done, part, moved) || moved == 0)
            return false;
        done += moved;
    }
    return true;
}

// A name Win32 would take for something other than a plain name in the folder: a separator
// (looked for in the characters, since 0x5C is a second byte of many Shift-JIS ones), a drive or
// stream colon, a name the system would cut (a trailing dot or space), or bytes no text.
bool UnfitName(const AnsiString& name)
{
    std::wstring wide;
    if (name.empty() || name == "." || name == ".." || !WideName(name, wide))
        return true;
    if (wide.find_first_of(L"/\\:*?\"<>|") != std::wstring::npos)
        return true;
    return wide.back() == L'.' || wide.back() == L' ';
}

} // namespace

bool IdentityOf(const AnsiString& name, TFileIdentity& identity)
{
    if (name.find('\0') != AnsiString::npos)
        return false;
    const HANDLE file =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (known)
        identity = IdentityIn(info);
    return known;
}

TFileHandle::~TFileHandle()
{
    if (FFd != -1)
        CloseHandle(HandleOf(FFd));
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (FFd != -1)
            CloseHandle(HandleOf(FFd));
        FSize = other.FSize;
        FFd = other.Release();
    }
    return *this;
}

int TFileHandle::Release() noexcept
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

TFileHandle OpenSourceFile(const AnsiString& name)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseOpenError(name, SystemText(ERROR_INVALID_NAME));
    // The search's stand-in: '?' is in no file's name, and never the second byte of a character.
    if (name.find('?') != AnsiString::npos)
        RaiseOpenError(name, UnheldNameWhy);
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        RaiseOpenError(name, FailureWhy(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RaiseOpenError(name, NotRegularWhy);
    // No sharing: no other program writes the page while it is read, nor has it open for writing
    // when it is opened.
    TFileHandle file(FdOf(CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (file.Fd() == -1)
        RaiseOpenError(name, FailureWhy(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(HandleOf(file.Fd())) != FILE_TYPE_DISK)
        RaiseOpenError(name, NotRegularWhy);
    if (!GetFileInformationByHandle(HandleOf(file.Fd()), &info))
        RaiseOpenError(name, SystemText(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RaiseOpenError(name, NotRegularWhy);
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return TFileHandle(file.Release(), size);
}

TFileHandle CreateOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged,
                             bool likelyNew)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseCreateError(name, SystemText(ERROR_INVALID_NAME));
    constexpr DWORD access = GENERIC_READ | GENERIC_WRITE;
    if (likelyNew) {
        TFileHandle made(
            FdOf(CreateFileA(name.c_str(), access, 0, nullptr, CREATE_NEW, 0, nullptr)));
        if (made.Fd() != -1)
            return made;
        if (GetLastError() != ERROR_FILE_EXISTS)
            RaiseCreateError(name, FailureWhy(GetLastError()));
    }
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        RefuseUnlessRegular(attributes, name);
    // Not truncated at the open: the bytes may only go once the file is known to be nothing
    // but this output.
    TFileHandle file(FdOf(CreateFileA(name.c_str(), access, 0, nullptr, OPEN_ALWAYS,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (file.Fd() == -1)
        RaiseCreateError(name, FailureWhy(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    GuardOldOutput(HandleOf(file.Fd()), name, keepUnchanged, info);
    if ((info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) && !SetEndOfFile(HandleOf(file.Fd())))
        RaiseCreateError(name, SystemText(GetLastError()));
    return file;
}

void ReadExactly(const TFileHandle& file, char* buffer, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done, DWORD part, DWORD& moved) {
            return ReadFile(HandleOf(file.Fd()), buffer + done, part, &moved, nullptr) != 0;
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEnd(const TFileHandle& file)
{
    // A file that grew while it was read would lose its tail without a word; say so instead.
    char probe;
    DWORD got = 0;
    if (!ReadFile(HandleOf(file.Fd()), &probe, 1, &got, nullptr) || got != 0)
        throw EReadError(Messages::ReadError);
}

namespace {

// Reads at `offset` and puts the file's position back where it was, as pread leaves it.
bool ReadAt(const TFileHandle& file, std::uint64_t offset, char* buffer, DWORD count, DWORD& moved)
{
    const HANDLE handle = HandleOf(file.Fd());
    LARGE_INTEGER position{}, none{};
    if (!SetFilePointerEx(handle, none, &position, FILE_CURRENT))
        return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    moved = 0;
    bool read = ReadFile(handle, buffer, count, &moved, &at) != 0;
    // Reading at the end is no error, but Win32 says so as one.
    if (!read && GetLastError() == ERROR_HANDLE_EOF) {
        read = true;
        moved = 0;
    }
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    return read;
}

} // namespace

void ReadExactlyAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done, DWORD part, DWORD& moved) {
            return ReadAt(file, offset + done, buffer + done, part, moved);
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEndAt(const TFileHandle& file, std::uint64_t offset)
{
    char probe;
    DWORD got = 0;
    if (!ReadAt(file, offset, &probe, 1, got) || got != 0)
        throw EReadError(Messages::ReadError);
}

void ReadToEndAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    ReadExactlyAt(file, offset, buffer, count);
    ExpectEndAt(file, offset + count);
}

void ReadWhole(const TFileHandle& file, char* buffer, std::size_t count)
{
    ReadExactly(file, buffer, count);
    ExpectEnd(file);
}

void WriteWhole(const TFileHandle& file, const char* data, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done, DWORD part, DWORD& moved) {
            return WriteFile(HandleOf(file.Fd()), data + done, part, &moved, nullptr) != 0;
        }))
        throw EWriteError(Messages::WriteError);
}

void IgnoreLimitSignals()
{
    // Windows has no file-size limit that ends a process: a write beyond what the disk takes
    // fails, and is reported as a write error.
}

namespace {

// The hidden names of outputs being written, for the console's Ctrl+C handler to remove; it runs
// on a thread of its own. The run's workers each write one output at a time: a slot is taken
// (Claimed) while its name is written in, and handed to the handler (HiddenNameMade) once whole.
enum : int { NoHiddenName, Claimed, HiddenNameMade };
struct THiddenNameSlot {
    std::atomic<int> State{NoHiddenName};
    char Path[MAX_PATH * 2] = {};
};
constexpr std::size_t HiddenNameSlots = 16;
THiddenNameSlot HiddenNamesInUse[HiddenNameSlots];

std::atomic<unsigned> HiddenNameCount{0};

BOOL WINAPI RemoveHiddenNameAndEnd(DWORD)
{
    for (THiddenNameSlot& slot : HiddenNamesInUse)
        if (slot.State.load() == HiddenNameMade)
            DeleteFileA(slot.Path);
    // The system's own handling follows: it ends the program.
    return FALSE;
}

// A free slot for the hidden name `path`, or nullptr when every slot is taken (the name is then
// left to the next run's clean-up).
THiddenNameSlot* ShowHiddenName(const AnsiString& path)
{
    for (THiddenNameSlot& slot : HiddenNamesInUse) {
        int free = NoHiddenName;
        if (slot.State.compare_exchange_strong(free, Claimed)) {
            std::memcpy(slot.Path, path.c_str(), path.size() + 1);
            slot.State.store(HiddenNameMade);
            return &slot;
        }
    }
    return nullptr;
}

void ForgetHiddenName(THiddenNameSlot*& slot)
{
    if (slot)
        slot->State.store(NoHiddenName);
    slot = nullptr;
}

// The process whose hidden name `name` is: ".wordmill-", the process id, "-" and the count, both
// in decimal without leading zeros; nullopt for any other name.
std::optional<DWORD> HiddenNameProcess(std::string_view name)
{
    constexpr std::string_view prefix = ".wordmill-";
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    auto number = [&name]() -> std::optional<std::uint64_t> {
        std::size_t digits = 0;
        std::uint64_t value = 0;
        while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
            value = value * 10 + static_cast<unsigned>(name[digits++] - '0');
        if (digits == 0 || (name[0] == '0' && digits > 1) || value > 0xFFFFFFFFu)
            return std::nullopt;
        name.remove_prefix(digits);
        return value;
    };
    const auto process = number();
    if (!process || *process == 0 || !name.starts_with('-'))
        return std::nullopt;
    name.remove_prefix(1);
    if (!number() || !name.empty())
        return std::nullopt;
    return static_cast<DWORD>(*process);
}

// An old output, opened without sharing (no other program can use it until it is replaced)
// once it is known to be nothing but that output; an empty handle when there is none.
TFileHandle OpenOldOutput(const AnsiString& path, const AnsiString& shown,
                          const TFileIdentities& keepUnchanged, DWORD& oldAttributes)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        RaiseCreateError(shown, FailureWhy(error));
    }
    RefuseUnlessRegular(attributes, shown);
    // Opened for writing although it is only replaced: a read-only file stays refused, as it was
    // when outputs were written in place.
    TFileHandle file(FdOf(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (file.Fd() == -1) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        RaiseCreateError(shown, FailureWhy(error));
    }
    BY_HANDLE_FILE_INFORMATION info;
    GuardOldOutput(HandleOf(file.Fd()), shown, keepUnchanged, info);
    oldAttributes = info.dwFileAttributes;
    return file;
}

// The attributes a replaced output keeps of the old one, as the POSIX build keeps its permission
// bits. ReplaceFileW keeps them on Windows; Wine's does not, so they are given again.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

TOutputFolder::TOutputFolder(AnsiString path, bool make, TFileIdentities keepUnchanged)
    : FPath(std::move(path)), FKeepUnchanged(std::move(keepUnchanged)),
      FProcess(static_cast<pid_t>(GetCurrentProcessId())), FUser(0), FGroup(0)
{
    Open();
    if (FFolder.Fd() == -1 && make && FPath.find('\0') == AnsiString::npos) {
        if (CreateDirectoryA(FPath.c_str(), nullptr)) {
            FMade = true;
            Open();
        } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
            Open();
        } else if (FOpenError == ERROR_FILE_NOT_FOUND || FOpenError == ERROR_PATH_NOT_FOUND) {
            FOpenError = static_cast<int>(GetLastError());
        }
    }
}

void TOutputFolder::Open()
{
    if (FPath.find('\0') != AnsiString::npos) {
        FOpenError = ERROR_INVALID_NAME;
        return;
    }
    // Held open without delete sharing for the life of the run: the folder can be neither
    // renamed nor removed meanwhile, so every output goes where the run began.
    FFolder = TFileHandle(
        FdOf(CreateFileA(FPath.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    FOpenError = FFolder.Fd() == -1 ? static_cast<int>(GetLastError()) : 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (FFolder.Fd() != -1 && (!GetFileInformationByHandle(HandleOf(FFolder.Fd()), &info) ||
                               !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        FFolder = TFileHandle();
        FOpenError = ERROR_DIRECTORY;
    }
}

void TOutputFolder::RefuseUnfit(const AnsiString& name, const AnsiString& shown) const
{
    if (UnfitName(name))
        RaiseCreateError(shown, UnfitNameWhy);
    if (FFolder.Fd() == -1)
        RaiseCreateError(shown,
                         FOpenError == ERROR_DIRECTORY ? std::string(NotFolderWhy)
                                                       : SystemText(static_cast<DWORD>(FOpenError)),
                         FPath);
}

// A new output under its hidden name, until it takes its own.
struct TOutputFolder::TNewFile {
    AnsiString Path;   // the output's own, with backslashes
    AnsiString Hidden; // the hidden name's
    std::wstring WidePath;
    std::wstring WideHidden;
    TFileHandle File;
    DWORD OldAttributes = 0;
    THiddenNameSlot* Slot = nullptr;
    bool Placed = false;

    ~TNewFile()
    {
        // An output that never took its name goes with its hidden name.
        if (!Placed && !Hidden.empty()) {
            File = TFileHandle();
            DeleteFileA(Hidden.c_str());
        }
        ForgetHiddenName(Slot);
    }
};

TOutputFolder::TNewOutput::TNewOutput() = default;
TOutputFolder::TNewOutput::TNewOutput(TNewOutput&&) noexcept = default;
TOutputFolder::TNewOutput& TOutputFolder::TNewOutput::operator=(TNewOutput&&) noexcept = default;
TOutputFolder::TNewOutput::~TNewOutput() = default;

TOutputFolder::TNewOutput TOutputFolder::Begin(const AnsiString& name)
{
    TNewOutput output;
    output.FShown = FPath + "/" + name;
    RefuseUnfit(name, output.FShown);
    output.FFile = std::make_unique<TNewFile>();
    TNewFile& file = *output.FFile;
    file.Path = FPath + "\\" + name;
    if (!WideName(file.Path, file.WidePath))
        RaiseCreateError(output.FShown, UnfitNameWhy);
    // Every check of an old output comes before a byte is written, and it is held until the new
    // output is complete.
    if (!FMade)
        output.FOld = OpenOldOutput(file.Path, output.FShown, FKeepUnchanged, file.OldAttributes);

    // The new output is written under a hidden name, which takes the output's name once it is
    // complete.
    for (int tries = 0; file.File.Fd() == -1; ++tries) {
        char hiddenName[48];
        std::snprintf(hiddenName, sizeof hiddenName, ".wordmill-%lu-%u",
                      static_cast<unsigned long>(FProcess), HiddenNameCount.fetch_add(1));
        const AnsiString hidden = FPath + "\\" + hiddenName;
        if (hidden.size() >= sizeof HiddenNamesInUse[0].Path)
            RaiseCreateError(output.FShown, SystemText(ERROR_FILENAME_EXCED_RANGE));
        file.Slot = ShowHiddenName(hidden);
        file.File = TFileHandle(FdOf(CreateFileA(hidden.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (file.File.Fd() == -1) {
            const DWORD error = GetLastError();
            ForgetHiddenName(file.Slot);
            if (error != ERROR_FILE_EXISTS || tries == 100)
                RaiseCreateError(output.FShown, FailureWhy(error));
            continue;
        }
        // Only a name this output made is its to remove.
        file.Hidden = hidden;
    }
    WideName(file.Hidden, file.WideHidden);
    return output;
}

void TOutputFolder::Append(TNewOutput& output, const char* data, std::size_t size)
{
    TNewFile& file = *output.FFile;
    if (!TransferAll(size, [&](std::size_t done, DWORD part, DWORD& moved) {
            return WriteFile(HandleOf(file.File.Fd()), data + done, part, &moved, nullptr) != 0;
        })) {
        const DWORD error = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
        output.FFile.reset();
        RaiseWriteError(output.FShown, SystemText(error));
    }
    output.FSize += size;
}

void TOutputFolder::PutInPlace(TNewOutput& output)
{
    TNewFile& file = *output.FFile;
    const AnsiString& shown = output.FShown;
    auto fail = [&](DWORD error) {
        output.FFile.reset();
        RaiseWriteError(shown, SystemText(error));
    };
    // Closed, or neither call below could move it.
    file.File = TFileHandle();
    TFileHandle& old = output.FOld;
    for (int tries = 0;; ++tries) {
        if (old.Fd() == -1) {
            // A new output takes its name by a move that fails where the name has come
            // meanwhile; what came is then looked at as an old output is.
            if (MoveFileExW(file.WideHidden.c_str(), file.WidePath.c_str(), MOVEFILE_WRITE_THROUGH))
                break;
            const DWORD error = GetLastError();
            if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || tries == 8)
                fail(error);
            try {
                old = OpenOldOutput(file.Path, shown, FKeepUnchanged, file.OldAttributes);
            } catch (...) {
                output.FFile.reset();
                throw;
            }
            continue;
        }
        // The old output is let go only now, and replaced at once: ReplaceFileW keeps what the
        // user gave it (its attributes, its security), as the POSIX build keeps its permissions.
        old = TFileHandle();
        if (ReplaceFileW(file.WidePath.c_str(), file.WideHidden.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            const DWORD now = GetFileAttributesW(file.WidePath.c_str());
            if (now != INVALID_FILE_ATTRIBUTES &&
                (now & KeptAttributes) != (file.OldAttributes & KeptAttributes)) {
                const DWORD kept = (now & ~KeptAttributes) | (file.OldAttributes & KeptAttributes);
                SetFileAttributesW(file.WidePath.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
            }
            break;
        }
        const DWORD error = GetLastError();
        // Gone meanwhile: it is a new output after all.
        if (error == ERROR_FILE_NOT_FOUND && tries < 8)
            continue;
        if (!MoveFileExW(file.WideHidden.c_str(), file.WidePath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            fail(error);
        break;
    }
    // The hidden name is the output's own now.
    file.Placed = true;
    output.FFile.reset();
}

void TOutputFolder::Save(const AnsiString& name, const char* data, std::size_t size)
{
    TNewOutput output = Begin(name);
    Append(output, data, size);
    PutInPlace(output);
}

void TOutputFolder::Check(const AnsiString& name) const
{
    const AnsiString shown = FPath + "/" + name;
    if (FFolder.Fd() == -1 &&
        (FOpenError == ERROR_FILE_NOT_FOUND || FOpenError == ERROR_PATH_NOT_FOUND))
        return;
    RefuseUnfit(name, shown);
    const AnsiString path = FPath + "\\" + name;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return;
        RaiseCreateError(shown, FailureWhy(error));
    }
    RefuseUnlessRegular(attributes, shown);
    const TFileHandle file(
        FdOf(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (file.Fd() == -1)
        RaiseCreateError(shown, FailureWhy(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    GuardOldOutput(HandleOf(file.Fd()), shown, FKeepUnchanged, info);
}

std::size_t TOutputFolder::RemoveEndedRunsHiddenNames(const std::vector<std::string>&)
{
    // Windows runs take no folder tree, so every output is in the folder itself.
    if (FFolder.Fd() == -1 || FPath.find('\0') != AnsiString::npos)
        return 0;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((FPath + "\\.wordmill-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t removed = 0;
    do {
        const std::optional<DWORD> process = HiddenNameProcess(found.cFileName);
        if (!process ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // A process that still runs may be putting that output in place this moment.
        if (const HANDLE running =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process)) {
            DWORD status = 0;
            const bool ended = GetExitCodeProcess(running, &status) && status != STILL_ACTIVE;
            CloseHandle(running);
            if (!ended)
                continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;
        }
        // A file that some program holds open cannot be deleted, and stays.
        if (DeleteFileA((FPath + "\\" + found.cFileName).c_str()))
            ++removed;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return removed;
}

void RemoveTemporariesOnSignals()
{
    SetConsoleCtrlHandler(RemoveHiddenNameAndEnd, TRUE);
}
