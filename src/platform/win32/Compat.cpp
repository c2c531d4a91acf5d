#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <langinfo.h>
#include <windows.h>

const char* nl_langinfo(nl_item item)
{
    static char codeset[16];
    if (item != CODESET)
        return "";
    const UINT page = GetACP();
    if (page == CP_UTF8)
        return "UTF-8";
    std::snprintf(codeset, sizeof codeset, "CP%u", page);
    return codeset;
}

int fcntl(int fd, int command, ...)
{
    // A standard stream the program was started without has no handle (-2), as a closed
    // descriptor has none (-1).
    const intptr_t handle = _get_osfhandle(fd);
    if (command != F_GETFD || handle == -1 || handle == -2) {
        errno = command != F_GETFD ? EINVAL : EBADF;
        return -1;
    }
    return 0;
}
