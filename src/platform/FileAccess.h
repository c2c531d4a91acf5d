#pragma once

#include "platform/AnsiString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Whole-file access without sharing. Names are used exactly as passed (relative names from the
// working folder); error messages name them decoded for display.

// The identity of a file on disk, so that two paths can be told to reach the same bytes.
// Wide enough for Windows's volume serial number and 64-bit file index as well.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};
using TFileIdentities = std::vector<TFileIdentity>;

// The identity of what a name reaches (links followed); false when it reaches nothing.
bool IdentityOf(const AnsiString& name, TFileIdentity& identity);

// An open file descriptor (on Windows, a file handle), closed (and so unlocked) on destruction. A
// handle from OpenSourceFile or CreateOutputFile also knows the size the file had once it was open
// and locked.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd, std::uint64_t size = 0) noexcept : FFd(fd), FSize(size) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : FFd(other.Release()), FSize(other.FSize) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Fd() const noexcept { return FFd; }
    // The size in bytes as the open saw it; the file may change afterwards, which ReadWhole
    // notices.
    std::uint64_t Size() const noexcept { return FSize; }

    // Gives the descriptor up to the caller, who closes it from now on.
    int Release() noexcept;

private:
    int FFd = -1;
    std::uint64_t FSize = 0;
};

// Opens a source for reading. Only a regular file is opened, and only when no other process
// holds a lock on it; a directory, FIFO, socket or device fails at once without blocking. The
// lock taken is exclusive; where the file system cannot lock a file open for reading
// exclusively (NFS), it is shared, and where it cannot lock at all, there is none.
// Raises EFOpenError ("ﾌｧｲﾙ %s は開けません") naming the file.
TFileHandle OpenSourceFile(const AnsiString& name);

// Creates an output file, or replaces one, for writing in place; its handle's size is 0. What is
// written stands under the name at once, so a write that fails leaves the file cut short: the
// outputs of a run go through TOutputFolder instead. A symbolic link
// in its place, anything that is not a regular file, a file locked by another process, a file
// with more than one name (a hard link, to a source or anything else), and a file that is one of
// `keepUnchanged` (a source reached through a link) all fail before a byte is truncated. It is
// locked as a source is, falling back the same way.
// `likelyNew`: the caller expects no entry of that name (it made the folder itself); the file is
// then made with O_EXCL, which no link or other entry can pass, and none of the checks a file
// that was there needs is made. Should an entry of that name have come meanwhile, it goes the
// usual way, with every check.
// Raises EFCreateError ("ﾌｧｲﾙ %s を作成できません") naming the path as passed.
TFileHandle CreateOutputFile(const AnsiString& name, const TFileIdentities& keepUnchanged = {},
                             bool likelyNew = false);

// Reads exactly `count` bytes from the start of the file, continuing after a read that stops
// short. Raises EReadError ("ｽﾄﾘｰﾑからの読み込みｴﾗｰ") when the file ends early, a read fails,
// or the file turns out longer than `count` (it changed while being read).
void ReadWhole(const TFileHandle& file, char* buffer, std::size_t count);
// ReadWhole in parts: the next `count` bytes (EReadError when the file ends before them), then,
// once all are read, ExpectEnd (EReadError when the file goes on).
void ReadExactly(const TFileHandle& file, char* buffer, std::size_t count);
void ExpectEnd(const TFileHandle& file);

// ReadExactly and ExpectEnd at an offset, leaving the file's position alone: a page read a piece
// at a time may be read twice.
void ReadExactlyAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count);
void ExpectEndAt(const TFileHandle& file, std::uint64_t offset);
// ReadExactlyAt and ExpectEndAt of the file's last `count` bytes, in one read where the file
// delivers them at once: `buffer` has room for one byte more, which a file that goes on fills.
void ReadToEndAt(const TFileHandle& file, std::uint64_t offset, char* buffer, std::size_t count);

// Writes all `count` bytes, repeating a write that stops short. Raises EWriteError
// ("ｽﾄﾘｰﾑへの書き込みｴﾗｰ") when not all of them reach the file.
void WriteWhole(const TFileHandle& file, const char* data, std::size_t count);

// A write beyond the file-size limit (ulimit -f) would end the process with SIGXFSZ, leaving a
// cut output and no word; ignored, the write fails instead and is reported as a write error.
void IgnoreLimitSignals();

// Opens the folder `path` ("a/b/c", relative) below the open folder `base`, one name at a time,
// each relative to the folder before it and none followed where it is a symbolic link: no link
// anywhere on the way can lead outside `base`, however the names change meanwhile. With `make`,
// a folder missing on the way is made (mode 0777 less the umask). The last folder is opened with
// `lastFlags` (O_PATH, or O_RDONLY to list it), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC added. On
// failure the handle is empty and errno says why: ELOOP for a symbolic link on the way, ENOTDIR
// for anything else that is no folder, EINVAL for an empty name, "." or "..", ENOENT for a
// missing folder without `make`. Raises nothing.
TFileHandle OpenFolderBelow(int base, std::string_view path, bool make, int lastFlags);

// The folder the outputs of a run go into, opened once when the run starts. Every output is made
// relative to the open folder, so that whatever happens to the folder's name during the run (moved
// away, replaced by a link to another folder) cannot send a write anywhere else. A folder that
// already is a symbolic link when the run starts is followed: the user made it.
//
// Every output is whole or absent. It is written as a file without a name (O_TMPFILE) and given
// its name only once it is complete; an old output of that name stays as it was, locked against
// other programs, until the new one replaces it in one step (its name swapped with a hidden one).
// Where the file system has no unnamed files, or /proc is missing, the new file is written under
// a hidden name (".wordmill-PID-N", which no run lists) instead. A hidden name exists only while
// its output is being written or put in place, and is removed by an error and by a signal that
// ends the program (RemoveTemporariesOnSignals); one that SIGKILL leaves is for a later run to
// remove (RemoveEndedRunsHiddenNames).
//
// An output may also be written in steps (Begin, Append, PutInPlace), so that several can be
// written at once, on several threads, and each be given its name later, in an order of the
// caller's: Begin and Append may be called from several threads at once, each on its own
// output; Save and PutInPlace only one at a time.
//
// Errors: each carries its cause (the file and why) for stderr. The box texts name the output as
// the folder's path, a "/" and its name: "./NewFile/a.htm".
class TOutputFolder {
public:
    // Opens the folder `path`; with `make`, creates it first when it cannot be opened. A folder
    // made here holds no old outputs, so none is looked for before a new one is written; should
    // one have come meanwhile, it is looked at, with every check, before it is replaced. No
    // output may be one of `keepUnchanged` (the run's sources). Raises nothing: a folder that
    // cannot be opened fails every Save, and every Check where there is something in the
    // folder's place.
    TOutputFolder(AnsiString path, bool make, TFileIdentities keepUnchanged = {});
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    // Writes the `size` bytes at `data` as the output `name`, created or replaced. A name with
    // slashes ("sub/a.htm", a page of a folder tree) goes into that subfolder of the folder, made
    // as needed by OpenFolderBelow, so no link on the way is followed. Refused before
    // a byte is written, with EFCreateError ("ﾌｧｲﾙ %s を作成できません"): a folder that could not
    // be opened; a subfolder that is a symbolic link, or no folder, or cannot be made; a name
    // whose last part is no plain name, or with an empty part, "." or ".."; in the output's place a
    // symbolic link, anything but a regular file, a file another program has locked, a file with
    // more than one name (a hard link, to a page or to anything else), a file that is one of
    // `keepUnchanged`, a file the process may not write; a new file the folder cannot take.
    // EWriteError ("ｽﾄﾘｰﾑへの書き込みｴﾗｰ") when not every byte reaches the new file or the complete
    // file cannot be given its name. On either error the old output, or its absence, is as it was
    // and nothing else is left in the folder. A replaced output keeps the old one's permission
    // bits, and its owner and group where the process may give them.
    void Save(const AnsiString& name, const char* data, std::size_t size);

    class TNewOutput;

    // Save in steps: Begin makes the new file of the output `name`, with every refusal of Save
    // that comes before a byte is written (EFCreateError); Append writes to it (EWriteError), and
    // PutInPlace gives it its name (EWriteError). An output that is dropped before PutInPlace
    // leaves the old output, or its absence, as it was and nothing in the folder.
    TNewOutput Begin(const AnsiString& name);
    void Append(TNewOutput& output, const char* data, std::size_t size);
    void PutInPlace(TNewOutput& output);

    // What Save would refuse, found without creating, opening or changing anything, for a run
    // that only shows what it would do: anything but a regular file in the output's place, a file
    // that is one of `keepUnchanged`, one with another name, and a folder (or subfolder on the
    // way) that is not one. A missing output, or a missing folder, is no refusal: a real run
    // creates them. Raises the same
    // EFCreateError.
    void Check(const AnsiString& name) const;

    // Removes the hidden names that runs which have ended left in the folder (a run killed with
    // SIGKILL while it put an output in place): a name exactly of the form ".wordmill-PID-N",
    // of a regular file no program holds a lock on, whose process is gone (kill(PID, 0) fails
    // with ESRCH). The subfolders that the outputs `names` go into ("sub/a.htm") are cleaned
    // too, where they exist and no link leads to them; none is made. Returns how many it
    // removed. Raises nothing: a folder that cannot be read holds none it could remove.
    std::size_t RemoveEndedRunsHiddenNames(const std::vector<std::string>& names = {});

private:
    struct TNewFile;
    void Open();
    // Raises EFCreateError for a name Save and Check cannot take, or a folder not open.
    void RefuseUnfit(const AnsiString& name, const AnsiString& shown) const;
    // The open folder the output `name` goes into, and in `leaf` its name there: the folder
    // itself, or the subfolder its slashes name (made with `make`; -1 when it is missing
    // without). Raises EFCreateError for a subfolder that is a link, no folder, or cannot be
    // made or opened.
    int FolderOf(const AnsiString& name, const AnsiString& shown, bool make, AnsiString& leaf,
                 TFileHandle& subfolder) const;
    // Makes the file a new output is written into, in `folder`: unnamed, or under a hidden name.
    void MakeNewFile(int folder, const AnsiString& shown, TNewFile& file);
    // Gives the complete file its name in `folder`, replacing `old` (opened and locked by the
    // caller, or found here when the name has come meanwhile). False when the file cannot be
    // linked in for want of /proc: it is to be written again under a hidden name.
    bool LinkInPlace(int folder, const AnsiString& name, const AnsiString& shown, TNewFile& file,
                     TFileHandle& old, struct stat& oldStatus);
    // Whether a link from /proc just failed (errno ENOENT) for want of /proc itself; from then on
    // every new file takes a hidden name.
    bool WithoutProc();

    AnsiString FPath;
    TFileIdentities FKeepUnchanged;
    TFileHandle FFolder; // O_PATH: enough to make, link, rename and look up entries in it
    int FOpenError = 0;  // why the folder could not be opened
    pid_t FProcess;      // the ids this process had when the run began
    uid_t FUser;
    gid_t FGroup;
    bool FMade = false; // this object made the folder
    // No unnamed files here: every new file has a hidden name. Set by whichever thread finds it.
    std::atomic<bool> FHiddenNames{false};
};

// A new output of a TOutputFolder, written but not yet under its name. Moved, never copied.
class TOutputFolder::TNewOutput {
public:
    TNewOutput();
    TNewOutput(TNewOutput&&) noexcept;
    TNewOutput& operator=(TNewOutput&&) noexcept;
    ~TNewOutput();

    // The bytes written so far.
    std::uint64_t Size() const noexcept { return FSize; }

private:
    friend class TOutputFolder;
    AnsiString FShown;
    AnsiString FLeaf;       // its name in the folder it goes into
    TFileHandle FSubfolder; // that folder, where it is one below the output folder
    int FFolderFd = -1;     // that folder's descriptor
    std::unique_ptr<TNewFile> FFile;
    TFileHandle FOld; // the old output, locked until the new one has replaced it
    struct stat FOldStatus {};
    std::uint64_t FSize = 0;
};

// Makes each signal that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) first
// remove the hidden name of an output being put in place, then end the program as it would have,
// with the same status. A signal the program was started to ignore stays ignored.
void RemoveTemporariesOnSignals();
