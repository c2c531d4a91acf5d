#pragma once

// Small helpers for tests that work on real files: a temp folder that removes itself, whole-file
// reads and writes, and a folder's tree as it stands, all bypassing the code under test.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wordmill-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entries by relative path: a regular file as "file " and its bytes, a folder as "folder", a
// link as "link to " and its target, any other kind by its name.
using TTree = std::map<std::string, std::string>;

// Every entry below a folder, no link followed; `skip` (a relative path) and what is below it
// are left out.
inline TTree Tree(const std::filesystem::path& root, const std::string& skip = {})
{
    namespace fs = std::filesystem;
    TTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        switch (it->symlink_status().type()) {
        case fs::file_type::regular:
            tree[rel] = "file " + ReadBytes(it->path().string());
            break;
        case fs::file_type::directory:
            tree[rel] = "folder";
            break;
        case fs::file_type::symlink:
            tree[rel] = "link to " + fs::read_symlink(it->path()).string();
            break;
        case fs::file_type::fifo:
            tree[rel] = "fifo";
            break;
        case fs::file_type::socket:
            tree[rel] = "socket";
            break;
        default:
            tree[rel] = "other";
        }
    }
    return tree;
}

// Regular files by name, as Tree shows them.
inline TTree Files(const std::map<std::string, std::string>& files)
{
    TTree tree;
    for (const auto& [name, bytes] : files)
        tree[name] = "file " + bytes;
    return tree;
}

// Changes the working folder for the life of the object.
class TChdir {
public:
    explicit TChdir(const std::filesystem::path& to) : FOld(std::filesystem::current_path())
    {
        std::filesystem::current_path(to);
    }
    ~TChdir()
    {
        std::error_code ec;
        std::filesystem::current_path(FOld, ec);
    }
    TChdir(const TChdir&) = delete;
    TChdir& operator=(const TChdir&) = delete;

private:
    std::filesystem::path FOld;
};

// How many file descriptors the process has open now.
inline std::size_t OpenDescriptorCount()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    // The iterator's own descriptor is among them.
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries))) - 1;
}

// A socket entry at path, as a server would leave one.
inline void MakeSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (!bound)
        throw std::runtime_error("cannot make a socket at " + path);
}
