#include "app/WindowModule.h"

#include <climits>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The folder of the running program file: the module is found from it, never from a search
// path, so that no folder of the user's can lend the program a window of its own.
std::string ProgramFolder()
{
    std::vector<char> path(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    std::string folder(path.data(), static_cast<std::size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

} // namespace

int RunWindowModule(const TWindowStart& start)
{
    const std::string folder = ProgramFolder();
    // Installed, the module lies in the library folder; in the build folder, beside the program.
    const std::string places[] = {folder + "/" WORDMILL_WINDOW_MODULE_FROM_BIN,
                                  folder + "/" WORDMILL_WINDOW_MODULE_NAME};
    std::string problem;
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0)
            continue;
        // RTLD_LOCAL: the module's copies of the libraries stay its own.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            problem = dlerror();
            break;
        }
        auto entry = reinterpret_cast<TWindowEntry>(dlsym(module, WindowEntryName));
        if (!entry) {
            problem = dlerror();
            break;
        }
        // The module stays loaded to the end: Qt's own clean-up runs at exit.
        return entry(start);
    }
    if (problem.empty())
        problem = places[0] + ": not found";
    std::cerr << "wordmill: the window cannot be loaded (" << problem
              << "); the installation is incomplete. --batch needs no window.\n";
    return 1;
}
