#pragma once

// What happened to the entries of one folder while a test ran, from inotify: which were opened,
// which were closed after writing and which names came (made or renamed to), in order.

#include "platform/FileAccess.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

class TFolderWatch {
public:
    explicit TFolderWatch(const std::string& folder, std::uint32_t events = IN_OPEN)
        : FWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FWatch.Fd() < 0 || inotify_add_watch(FWatch.Fd(), folder.c_str(), events) < 0)
            throw std::runtime_error("cannot watch " + folder);
    }
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    // "open NAME", "done NAME" (closed after writing) and "named NAME" (made, or renamed to) for
    // each entry event so far; events of the folder itself carry no name and are left out, and so
    // do those of files that have no name (O_TMPFILE; inotify calls them "#" and a number).
    std::vector<std::string> Events()
    {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(FWatch.Fd(), buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && e->name[0] != '#') {
                    const char* what = e->mask & IN_OPEN                     ? "open "
                                       : e->mask & (IN_CREATE | IN_MOVED_TO) ? "named "
                                                                             : "done ";
                    events.push_back(what + std::string(e->name));
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return events;
    }

    // The names of the entries that were opened.
    std::vector<std::string> Opened()
    {
        std::vector<std::string> names;
        for (const auto& event : Events())
            if (event.rfind("open ", 0) == 0)
                names.push_back(event.substr(5));
        return names;
    }

private:
    TFileHandle FWatch;
};
