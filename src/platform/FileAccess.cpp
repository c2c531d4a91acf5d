#include "platform/FileAccess.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/LocaleCodePage.h"
#include "platform/SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Errors by which flock says it cannot lock this way at all, rather than that another program
// holds a lock: NFS emulates flock with fcntl locks, which refuse an exclusive lock on a file
// open only for reading (EBADF), and a mount without a lock service has none (ENOLCK, EOPNOTSUPP).
bool LockingUnavailable(int error)
{
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP;
}

// Locks the whole file so that no other program that locks can use it meanwhile. Where an
// exclusive lock cannot be had, a shared one still keeps every writer that locks away, and where
// neither can, the file is used unlocked rather than not at all. False only when another program
// holds a lock.
bool LockAgainstOthers(int fd)
{
    if (Sys::Flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (!LockingUnavailable(errno))
        return false;
    return Sys::Flock(fd, LOCK_SH | LOCK_NB) == 0 || LockingUnavailable(errno);
}

// Why a file is refused, for stderr: the box's texts are the same for every cause.
constexpr std::string_view LockedWhy = "locked by another program";
constexpr std::string_view LinkWhy = "a symbolic link: no output is written through one";
constexpr std::string_view SecondNameWhy =
    "the file has another name as well (a hard link): no output is written through one";
constexpr std::string_view SourceWhy = "one of the pages of the run: no page is ever written";
constexpr std::string_view NotRegularWhy = "not a regular file";
constexpr std::string_view NotFolderWhy = "not a folder";
constexpr std::string_view LinkOnTheWayWhy =
    "a symbolic link on the way to it: no output is written through one";

// The system's own words for an error, untranslated like every other note on stderr.
std::string SystemText(int error)
{
    const char* text = strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

// Why a lock could not be had: LockAgainstOthers has just failed.
std::string LockRefusal()
{
    return errno == EWOULDBLOCK ? std::string(LockedWhy) : SystemText(errno);
}

// "<file>: <why>", the file shown as the messages show it.
std::string CauseAt(std::string_view name, std::string_view why)
{
    return ShowFileName(name) + ": " + std::string(why);
}

[[noreturn]] void RaiseOpenError(const AnsiString& name, std::string_view why)
{
    throw EFOpenError(FormatFileMessage(Messages::FOpenError, name), CauseAt(name, why));
}

// `at`: the path the cause is about, when it is not the output itself (its folder).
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

bool IdentityBefore(const TFileIdentity& a, const TFileIdentity& b)
{
    return a.Device != b.Device ? a.Device < b.Device : a.Inode < b.Inode;
}

// `identities` sorted by IdentityBefore: a run of a whole tree guards every output against every
// one of its pages, tens of thousands, and a search through all of them for each output would
// make the run's time grow with the square of its pages.
bool IsOneOf(const struct stat& st, const TFileIdentities& identities)
{
    return std::binary_search(identities.begin(), identities.end(),
                              TFileIdentity{st.st_dev, st.st_ino}, IdentityBefore);
}

TFileIdentities Sorted(TFileIdentities identities)
{
    std::sort(identities.begin(), identities.end(), IdentityBefore);
    return identities;
}

// An entry in an output's place, as lstat sees it: only a regular file may be opened, since
// opening a device or FIFO can have effects of its own.
void RefuseUnlessRegular(const struct stat& st, const AnsiString& shown)
{
    if (S_ISLNK(st.st_mode))
        RaiseCreateError(shown, LinkWhy);
    if (!S_ISREG(st.st_mode))
        RaiseCreateError(shown, NotRegularWhy);
}

// A file in an output's place that is also something else. A second name means the bytes are
// also something else's: a source listed or not, a hidden page, any file at all, which replacing
// or truncating them would destroy under that other name.
void RefuseShared(const struct stat& st, const AnsiString& shown,
                  const TFileIdentities& keepUnchanged)
{
    if (st.st_nlink > 1)
        RaiseCreateError(shown, SecondNameWhy);
    if (IsOneOf(st, keepUnchanged))
        RaiseCreateError(shown, SourceWhy);
}

// An old output, open: locked against other programs, then known to be nothing but this output.
// `status` is what fstat says of it.
void GuardOldOutput(const TFileHandle& file, const AnsiString& shown,
                    const TFileIdentities& keepUnchanged, struct stat& status)
{
    if (!LockAgainstOthers(file.Fd()))
        RaiseCreateError(shown, LockRefusal());
    if (Sys::Fstat(file.Fd(), &status) != 0)
        RaiseCreateError(shown, SystemText(errno));
    if (!S_ISREG(status.st_mode))
        RaiseCreateError(shown, NotRegularWhy);
    RefuseShared(status, shown, keepUnchanged);
}

// Moves `count` bytes by repeated calls of `transfer` (a read or a write of the rest, from
// `done` bytes on), continuing after one that moves fewer; false when one fails or moves none.
template <class TTransfer> bool TransferAll(std::size_t count, TTransfer transfer)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t moved = transfer(done);
        if (moved <= 0)
            return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

} // namespace

bool IdentityOf(const AnsiString& name, TFileIdentity& identity)
{
    struct stat st;
    if (Sys::Stat(name.c_str(), &st) != 0)
        return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        Sys::Close(FFd);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            Sys::Close(FFd);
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
        RaiseOpenError(name, SystemText(EINVAL));
    // Opening a device can have effects of its own, and a FIFO could stall the open, so only
    // what is a regular file already is opened, without blocking, and checked again once open.
    struct stat before;
    if (Sys::Stat(name.c_str(), &before) != 0)
        RaiseOpenError(name, SystemText(errno));
    if (!S_ISREG(before.st_mode))
        RaiseOpenError(name, NotRegularWhy);
    TFileHandle file(Sys::Open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0)
        RaiseOpenError(name, SystemText(errno));
    if (!LockAgainstOthers(file.Fd()))
        RaiseOpenError(name, LockRefusal());
    // Looked at under the lock, so the size is the one a writer that locks leaves behind.
    struct stat st;
    if (Sys::Fstat(file.Fd(), &st) != 0)
        RaiseOpenError(name, SystemText(errno));
    if (!S_ISREG(st.st_mode))
        RaiseOpenError(name, NotRegularWhy);
    return TFileHandle(file.Release(), static_cast<std::uint64_t>(st.st_size));
}

TFileHandle CreateOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged,
                             bool likelyNew)
{
    if (name.find('\0') != AnsiString::npos)
        RaiseCreateError(name, SystemText(EINVAL));
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (likelyNew) {
        // A file this open makes is new: a regular file, of one name, empty, and no source.
        TFileHandle made(Sys::Open(name.c_str(), flags | O_EXCL, 0666));
        if (made.Fd() >= 0) {
            if (!LockAgainstOthers(made.Fd()))
                RaiseCreateError(name, LockRefusal());
            return made;
        }
        if (errno != EEXIST)
            RaiseCreateError(name, SystemText(errno));
    }
    struct stat before;
    if (Sys::Lstat(name.c_str(), &before) == 0)
        RefuseUnlessRegular(before, name);
    // No O_TRUNC: the bytes may only go once the lock is held and the file is known to be
    // nothing but this output.
    TFileHandle file(Sys::Open(name.c_str(), flags, 0666));
    if (file.Fd() < 0)
        RaiseCreateError(name, errno == ELOOP ? std::string(LinkWhy) : SystemText(errno));
    struct stat st;
    GuardOldOutput(file, name, Sorted(keepUnchanged), st);
    // An empty file needs no truncation, and on ext4 truncating one would still make its close
    // start writing back at once.
    if (st.st_size != 0 && Sys::Ftruncate(file.Fd(), 0) != 0)
        RaiseCreateError(name, SystemText(errno));
    return file;
}

void ReadExactly(const TFileHandle& file, char* buffer, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Read(file.Fd(), buffer + done, count - done);
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEnd(const TFileHandle& file)
{
    // A file that grew while it was read would lose its tail without a word; say so instead.
    char probe;
    if (Sys::Read(file.Fd(), &probe, 1) != 0)
        throw EReadError(Messages::ReadError);
}

void ReadExactlyAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Pread(file.Fd(), buffer + done, count - done,
                              static_cast<off_t>(offset + done));
        }))
        throw EReadError(Messages::ReadError);
}

void ExpectEndAt(const TFileHandle& file, std::uint64_t offset)
{
    char probe;
    if (Sys::Pread(file.Fd(), &probe, 1, static_cast<off_t>(offset)) != 0)
        throw EReadError(Messages::ReadError);
}

void ReadToEndAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    // A read of a regular file that stops short of what it asked for has met the file's end:
    // asked for one byte more than the rest, the read that takes the last bytes says at once
    // whether the file ends there.
    for (std::size_t done = 0;;) {
        const ssize_t moved = Sys::Pread(file.Fd(), buffer + done, count + 1 - done,
                                         static_cast<off_t>(offset + done));
        if (moved < 0 || (moved == 0 && done < count))
            throw EReadError(Messages::ReadError);
        done += static_cast<std::size_t>(moved);
        if (done > count)
            throw EReadError(Messages::ReadError);
        if (done == count)
            return;
    }
}

void ReadWhole(const TFileHandle& file, char* buffer, std::size_t count)
{
    ReadExactly(file, buffer, count);
    ExpectEnd(file);
}

void WriteWhole(const TFileHandle& file, const char* data, std::size_t count)
{
    if (!TransferAll(count, [&](std::size_t done) {
            return Sys::Write(file.Fd(), data + done, count - done);
        }))
        throw EWriteError(Messages::WriteError);
}

void IgnoreLimitSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The hidden names of outputs being written or put in place, for the signal handler to remove:
// a few at a time, since a run may write outputs on several threads. A slot is taken (Taken) by
// one THiddenName for its life; its name is written before State says it may exist, and State
// is what the handler reads first.
enum : int { NoHiddenName, HiddenNameComing, HiddenNameMade };
struct THiddenNameSlot {
    std::atomic<bool> Taken{false};
    std::atomic<int> State{NoHiddenName};
    int Folder = -1;
    char Name[48] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
// More than a run ever holds: an output being written on each of its threads, those written and
// waiting for their turn to be put in place, and the one being put in place.
constexpr int HiddenNameSlots = 16;
THiddenNameSlot HiddenNamesInUse[HiddenNameSlots];
// The slot whose name the thread is making this moment, for the handler to tell whether it runs
// there.
thread_local THiddenNameSlot* MakingHiddenName = nullptr;

// A hidden name in the output folder, ".wordmill-PID-N", from just before the call that makes it
// until the file under it has taken the output's name (and the old output, swapped under it, is
// removed); removed if it is still there when the object goes. A name left behind by a run that
// was killed is passed over for the next one.
class THiddenName {
public:
    // `process`: this process's id, which the name carries.
    THiddenName(int folder, pid_t process) : FProcess(process)
    {
        for (THiddenNameSlot& slot : HiddenNamesInUse) {
            if (!slot.Taken.exchange(true)) {
                FSlot = &slot;
                break;
            }
        }
        if (FSlot == nullptr)
            return;
        FSlot->Folder = folder;
        Next();
    }
    ~THiddenName()
    {
        if (FSlot == nullptr)
            return;
        if (FSlot->State.load() == HiddenNameMade)
            Sys::Unlinkat(FSlot->Folder, FSlot->Name, 0);
        FSlot->State.store(NoHiddenName);
        FSlot->Taken.store(false);
    }
    THiddenName(const THiddenName&) = delete;
    THiddenName& operator=(const THiddenName&) = delete;

    const char* Name() const noexcept { return FSlot ? FSlot->Name : ""; }

    // Makes the name by `make`, a call that fails with EEXIST where the name is taken, taking
    // the next name for each that is; false, errno kept, when it fails otherwise.
    template <class TMake> bool MakeBy(TMake make)
    {
        if (FSlot == nullptr) {
            errno = EMFILE;
            return false;
        }
        MakingHiddenName = FSlot;
        FSlot->State.store(HiddenNameComing);
        bool made = false;
        for (int tries = 0; tries < 100; ++tries) {
            if (make(Name())) {
                made = true;
                break;
            }
            if (errno != EEXIST)
                break;
            Next();
        }
        const int error = errno;
        FSlot->State.store(made ? HiddenNameMade : NoHiddenName);
        MakingHiddenName = nullptr;
        errno = error;
        return made;
    }

    // The file under the name has taken the output's name: nothing is left to remove.
    void Renamed() noexcept
    {
        if (FSlot != nullptr)
            FSlot->State.store(NoHiddenName);
    }

private:
    void Next()
    {
        static std::atomic<unsigned> counter{0};
        std::snprintf(FSlot->Name, sizeof FSlot->Name, ".wordmill-%ld-%u",
                      static_cast<long>(FProcess), counter.fetch_add(1));
    }

    pid_t FProcess;
    THiddenNameSlot* FSlot = nullptr;
};

// The process whose hidden name `name` is, exactly as Next writes one: ".wordmill-", the process
// id, "-" and the count, both in decimal without leading zeros; nullopt for any other name.
std::optional<pid_t> HiddenNameProcess(std::string_view name)
{
    constexpr std::string_view prefix = ".wordmill-";
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    auto number = [&name](unsigned long long most) -> std::optional<unsigned long long> {
        std::size_t digits = 0;
        unsigned long long value = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(name[digits] - '0');
            if (value > most)
                return std::nullopt;
            ++digits;
        }
        if (digits == 0 || (name[0] == '0' && digits > 1))
            return std::nullopt;
        name.remove_prefix(digits);
        return value;
    };
    const auto process = number(std::numeric_limits<pid_t>::max());
    if (!process || *process == 0 || !name.starts_with('-'))
        return std::nullopt;
    name.remove_prefix(1);
    if (!number(std::numeric_limits<unsigned>::max()) || !name.empty())
        return std::nullopt;
    return static_cast<pid_t>(*process);
}

extern "C" void RemoveHiddenNameAndEnd(int signal)
{
    const int savedErrno = errno;
    // A call that makes a name may be under way on another thread; it is short, so its outcome is
    // waited for, a second at most. On the maker's own thread the call is either done or not
    // begun, and removing a name that is not there does no harm.
    for (THiddenNameSlot& slot : HiddenNamesInUse) {
        if (&slot != MakingHiddenName) {
            for (int i = 0; i < 1000 && slot.State.load() == HiddenNameComing; ++i) {
                const timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
            }
        }
        if (slot.State.load() != NoHiddenName)
            unlinkat(slot.Folder, slot.Name, 0);
    }
    errno = savedErrno;
    // The handler was taken back on entry (SA_RESETHAND) and the signal is blocked until it
    // returns: then it ends the program as it would have without a handler.
    raise(signal);
}

// The errors by which O_TMPFILE says the file system, or the kernel, has no unnamed files.
bool NoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

std::string ProcPathOf(int fd)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

// Opens the old output `name` in `folder`, locked, once it is known to be nothing but that
// output; an empty handle when there is none.
TFileHandle OpenOldOutput(int folder, const AnsiString& name, const AnsiString& shown,
                          const TFileIdentities& keepUnchanged, struct stat& status)
{
    struct stat before;
    if (Sys::Fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        RaiseCreateError(shown, SystemText(errno));
    }
    RefuseUnlessRegular(before, shown);
    // A page of the run is told as such before it is opened: the run may hold it open and
    // locked itself, while it writes the page's output a piece at a time.
    if (IsOneOf(before, keepUnchanged))
        RaiseCreateError(shown, SourceWhy);
    // Opened for writing although it is only replaced: a file the user may not write stays
    // refused, as it was when outputs were written in place.
    TFileHandle file(
        Sys::Openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0) {
        if (errno == ENOENT)
            return {};
        RaiseCreateError(shown, errno == ELOOP ? std::string(LinkWhy) : SystemText(errno));
    }
    GuardOldOutput(file, shown, keepUnchanged, status);
    return file;
}

} // namespace

TFileHandle OpenFolderBelow(int base, std::string_view path, bool make, int lastFlags)
{
    // Every name is looked at before the first folder is made: a path refused halfway would
    // leave the folders before it behind.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view name = path.substr(start, slash - std::min(slash, start));
        if (name.empty() || name == "." || name == ".." || name.find('\0') != name.npos) {
            errno = EINVAL;
            return {};
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    TFileHandle folder;
    int at = base;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string name(path.substr(start, last ? std::string_view::npos : slash - start));
        const int flags = (last ? lastFlags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        TFileHandle next(Sys::Openat(at, name.c_str(), flags));
        if (next.Fd() < 0 && errno == ENOENT && make) {
            if (Sys::Mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST)
                return {};
            next = TFileHandle(Sys::Openat(at, name.c_str(), flags));
        }
        if (next.Fd() < 0) {
            // O_PATH opens a link itself, which O_DIRECTORY then refuses as no folder: the cause
            // the user needs is the link.
            const int error = errno;
            struct stat st;
            errno = error == ENOTDIR &&
                            Sys::Fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(st.st_mode)
                        ? ELOOP
                        : error;
            return {};
        }
        folder = std::move(next);
        at = folder.Fd();
        if (last)
            return folder;
        start = slash + 1;
    }
}

struct TOutputFolder::TNewFile {
    TFileHandle File;
    std::optional<THiddenName> Hidden; // where the file system has no unnamed files
};

TOutputFolder::TOutputFolder(AnsiString path, bool make, TFileIdentities keepUnchanged)
    : FPath(std::move(path)), FKeepUnchanged(Sorted(std::move(keepUnchanged))), FProcess(getpid()),
      FUser(geteuid()), FGroup(getegid())
{
    Open();
    if (FFolder.Fd() < 0 && make) {
        if (Sys::Mkdir(FPath.c_str(), 0777) == 0) {
            FMade = true;
            Open();
        } else if (errno == EEXIST) {
            // Made by someone else meanwhile: not this object's, so old outputs are looked for.
            Open();
        } else if (FOpenError == ENOENT) {
            // The folder is missing because it could not be made (a read-only medium, a folder
            // the user may not write): that is the cause, not the missing folder.
            FOpenError = errno;
        }
    }
}

void TOutputFolder::Open()
{
    FFolder = TFileHandle(Sys::Open(FPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FOpenError = FFolder.Fd() < 0 ? errno : 0;
}

void TOutputFolder::RefuseUnfit(const AnsiString& name, const AnsiString& shown) const
{
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != AnsiString::npos)
        RaiseCreateError(shown, SystemText(EINVAL));
    if (FFolder.Fd() < 0)
        RaiseCreateError(shown, FOpenError == ENOTDIR ? NotFolderWhy : SystemText(FOpenError),
                         FPath);
}

int TOutputFolder::FolderOf(const AnsiString& name, const AnsiString& shown, bool make,
                            AnsiString& leaf, TFileHandle& subfolder) const
{
    const std::size_t slash = name.rfind('/');
    if (slash == AnsiString::npos) {
        leaf = name;
        RefuseUnfit(leaf, shown);
        return FFolder.Fd();
    }
    leaf = name.substr(slash + 1);
    RefuseUnfit(leaf, shown);
    const std::string_view path = std::string_view(name).substr(0, slash);
    subfolder = OpenFolderBelow(FFolder.Fd(), path, make, O_PATH);
    if (subfolder.Fd() >= 0)
        return subfolder.Fd();
    const int error = errno;
    if (error == ENOENT && !make)
        return -1;
    const AnsiString at = FPath + "/" + AnsiString(path);
    if (error == ELOOP)
        RaiseCreateError(shown, LinkOnTheWayWhy, at);
    RaiseCreateError(shown, error == ENOTDIR ? NotFolderWhy : SystemText(error), at);
}

void TOutputFolder::MakeNewFile(int folder, const AnsiString& shown, TNewFile& file)
{
    if (!FHiddenNames) {
        file.File = TFileHandle(Sys::Openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (file.File.Fd() >= 0)
            return;
        if (!NoUnnamedFiles(errno))
            RaiseCreateError(shown, SystemText(errno));
        FHiddenNames = true;
    }
    THiddenName& hidden = file.Hidden.emplace(folder, FProcess);
    const bool made = hidden.MakeBy([&](const char* hiddenName) {
        constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        file.File = TFileHandle(Sys::Openat(folder, hiddenName, flags, 0666));
        return file.File.Fd() >= 0;
    });
    if (!made)
        RaiseCreateError(shown, SystemText(errno));
}

bool TOutputFolder::WithoutProc()
{
    if (errno != ENOENT || Sys::Faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) == 0)
        return false;
    FHiddenNames = true;
    return true;
}

bool TOutputFolder::LinkInPlace(int folder, const AnsiString& name, const AnsiString& shown,
                                TNewFile& file, TFileHandle& old, struct stat& oldStatus)
{
    const std::string procPath = ProcPathOf(file.File.Fd());
    // A new output takes its name by a call that fails where the name has come meanwhile; what
    // came is then looked at as an old output is. A name that comes and goes is tried again.
    for (int tries = 0; old.Fd() < 0; ++tries) {
        int result;
        if (file.Hidden) {
            result =
                Sys::Renameat2(folder, file.Hidden->Name(), folder, name.c_str(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL) {
                // A file system that cannot refuse to replace: the name is looked up just before.
                struct stat st;
                if (Sys::Fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    errno = EEXIST;
                else if (errno == ENOENT)
                    result = Sys::Renameat2(folder, file.Hidden->Name(), folder, name.c_str(), 0);
            }
            if (result == 0)
                file.Hidden->Renamed();
        } else {
            result =
                Sys::Linkat(AT_FDCWD, procPath.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
            if (result != 0 && WithoutProc())
                return false;
        }
        if (result == 0)
            return true;
        if (errno != EEXIST || tries == 8)
            RaiseWriteError(shown, SystemText(errno));
        old = OpenOldOutput(folder, name, shown, FKeepUnchanged, oldStatus);
    }
    // A replaced output keeps what the user gave the old one; an owner the process may not give
    // stays its own, and the output is written all the same.
    if (oldStatus.st_uid != FUser || oldStatus.st_gid != FGroup)
        Sys::Fchown(file.File.Fd(), oldStatus.st_uid, oldStatus.st_gid);
    Sys::Fchmod(file.File.Fd(), oldStatus.st_mode & 0777);
    if (!file.Hidden) {
        // An unnamed file cannot be renamed: it is linked under a hidden name first.
        THiddenName& hidden = file.Hidden.emplace(folder, FProcess);
        if (!hidden.MakeBy([&](const char* hiddenName) {
                return Sys::Linkat(AT_FDCWD, procPath.c_str(), folder, hiddenName,
                                   AT_SYMLINK_FOLLOW) == 0;
            })) {
            if (WithoutProc())
                return false;
            RaiseWriteError(shown, SystemText(errno));
        }
    }
    // The two names are swapped in one step, and the old file, under the hidden name now, goes.
    // A rename over the old file would do the same, but ext4 starts writing a file renamed over
    // another back at once, in the run's own time, which made replacing the outputs of a run a
    // fifth slower; swapped, a replaced output is written back when any new one is.
    const char* hiddenName = file.Hidden->Name();
    int result = Sys::Renameat2(folder, hiddenName, folder, name.c_str(), RENAME_EXCHANGE);
    if (result == 0) {
        if (Sys::Unlinkat(folder, hiddenName, 0) != 0) {
            // Not the old output any more (a folder came in its place): it gets its name back.
            const int error = errno;
            Sys::Renameat2(folder, hiddenName, folder, name.c_str(), RENAME_EXCHANGE);
            RaiseWriteError(shown, SystemText(error));
        }
    } else if (errno == EINVAL || errno == ENOENT) {
        // A file system that cannot swap, or an old output gone meanwhile.
        result = Sys::Renameat2(folder, hiddenName, folder, name.c_str(), 0);
    }
    if (result != 0)
        RaiseWriteError(shown, SystemText(errno));
    file.Hidden->Renamed();
    return true;
}

TOutputFolder::TNewOutput::TNewOutput() = default;
TOutputFolder::TNewOutput::TNewOutput(TNewOutput&&) noexcept = default;
TOutputFolder::TNewOutput& TOutputFolder::TNewOutput::operator=(TNewOutput&&) noexcept = default;
TOutputFolder::TNewOutput::~TNewOutput() = default;

namespace {

// Writes all `size` bytes at `data` to `file`; false, errno set, where they do not all go.
bool WriteAll(const TFileHandle& file, const char* data, std::size_t size)
{
    return TransferAll(size, [&](std::size_t done) {
        const ssize_t moved = Sys::Write(file.Fd(), data + done, size - done);
        // A write that takes nothing and says nothing: the file system is full.
        if (moved == 0)
            errno = ENOSPC;
        return moved;
    });
}

} // namespace

TOutputFolder::TNewOutput TOutputFolder::Begin(const AnsiString& name)
{
    TNewOutput output;
    output.FShown = FPath + "/" + name;
    // Each output opens the way to its own subfolder: the workers write outputs of several
    // folders at once, and the hidden name of one stays removable while its folder is held.
    output.FFolderFd = FolderOf(name, output.FShown, true, output.FLeaf, output.FSubfolder);
    // Every check of an old output comes before a byte is written, and its lock is held until
    // the new output has replaced it. Below a folder this object made, every folder is its own.
    if (!FMade)
        output.FOld = OpenOldOutput(output.FFolderFd, output.FLeaf, output.FShown, FKeepUnchanged,
                                    output.FOldStatus);
    output.FFile = std::make_unique<TNewFile>();
    MakeNewFile(output.FFolderFd, output.FShown, *output.FFile);
    return output;
}

void TOutputFolder::Append(TNewOutput& output, const char* data, std::size_t size)
{
    if (!WriteAll(output.FFile->File, data, size))
        RaiseWriteError(output.FShown, SystemText(errno));
    output.FSize += size;
}

void TOutputFolder::PutInPlace(TNewOutput& output)
{
    while (!LinkInPlace(output.FFolderFd, output.FLeaf, output.FShown, *output.FFile, output.FOld,
                        output.FOldStatus)) {
        // Without /proc an unnamed file cannot be linked in: its bytes go again into a file
        // under a hidden name.
        auto file = std::make_unique<TNewFile>();
        MakeNewFile(output.FFolderFd, output.FShown, *file);
        std::vector<char> buffer(std::size_t{1} << 20);
        for (std::uint64_t offset = 0; offset < output.FSize;) {
            const ssize_t got = Sys::Pread(output.FFile->File.Fd(), buffer.data(), buffer.size(),
                                           static_cast<off_t>(offset));
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                RaiseWriteError(output.FShown, SystemText(errno));
            }
            if (!WriteAll(file->File, buffer.data(), static_cast<std::size_t>(got)))
                RaiseWriteError(output.FShown, SystemText(errno));
            offset += static_cast<std::uint64_t>(got);
        }
        output.FFile = std::move(file);
    }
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
    if (FFolder.Fd() < 0 && FOpenError == ENOENT)
        return;
    AnsiString leaf;
    TFileHandle subfolder;
    const int folder = FolderOf(name, shown, false, leaf, subfolder);
    if (folder < 0)
        return;
    struct stat st;
    if (Sys::Fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        RaiseCreateError(shown, SystemText(errno));
    }
    RefuseUnlessRegular(st, shown);
    RefuseShared(st, shown, FKeepUnchanged);
}

namespace {

// Removes the hidden names of ended runs in the open folder `folder` (O_PATH is enough).
std::size_t RemoveEndedIn(int folder)
{
    TFileHandle listFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listFd.Fd() < 0)
        return 0;
    struct TCloser {
        void operator()(DIR* dir) const noexcept { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, TCloser> dir(::fdopendir(listFd.Fd()));
    if (!dir)
        return 0;
    listFd.Release();
    std::size_t removed = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::optional<pid_t> process = HiddenNameProcess(e->d_name);
        // A process that still runs may be putting that output in place this moment.
        if (!process || kill(*process, 0) == 0 || errno != ESRCH)
            continue;
        // Only the program's own kind of file: a link or anything else of that name stays.
        struct stat status;
        if (::fstatat(folder, e->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        // A run whose process ids are counted elsewhere (another PID namespace) holds the old
        // output it swaps under such a name locked: a file someone holds a lock on stays.
        const TFileHandle file(
            ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.Fd() < 0 || !LockAgainstOthers(file.Fd()))
            continue;
        struct stat opened;
        if (fstat(file.Fd(), &opened) != 0 || opened.st_dev != status.st_dev ||
            opened.st_ino != status.st_ino)
            continue;
        if (::unlinkat(folder, e->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

// The existing subfolder `path` ("a/b") below `base`, one name at a time with no link followed,
// as OpenFolderBelow opens it, but past the seam of the outputs' calls; empty where any part is
// missing, a link or no folder. Nothing is made.
TFileHandle ExistingFolderBelow(int base, std::string_view path)
{
    TFileHandle folder;
    int at = base;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string name(path.substr(start, slash == path.npos ? path.npos : slash - start));
        if (name.empty() || name == "." || name == "..")
            return {};
        TFileHandle next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Fd() < 0 || slash == path.npos)
            return next;
        folder = std::move(next);
        at = folder.Fd();
        start = slash + 1;
    }
}

} // namespace

std::size_t TOutputFolder::RemoveEndedRunsHiddenNames(const std::vector<std::string>& names)
{
    if (FFolder.Fd() < 0)
        return 0;
    // A clean-up that finds nothing to do is no part of a run's outputs: its calls go past the
    // seam that faults are scripted through, so that they fall on the outputs' calls alone.
    std::size_t removed = RemoveEndedIn(FFolder.Fd());
    // A run of a folder tree puts its outputs in place in the subfolders, and leaves its hidden
    // names there; each subfolder is looked at once, however many pages it has.
    std::set<std::string_view> subfolders;
    for (const std::string& name : names) {
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            subfolders.insert(std::string_view(name).substr(0, slash));
    }
    for (const std::string_view path : subfolders) {
        const TFileHandle folder = ExistingFolderBelow(FFolder.Fd(), path);
        if (folder.Fd() >= 0)
            removed += RemoveEndedIn(folder.Fd());
    }
    return removed;
}

void RemoveTemporariesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveHiddenNameAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}
