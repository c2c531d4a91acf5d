/*
 * Turns text in the system code page into UTF-16 for Win32's wide calls, and turns a Win32 error
 * code into message text, with English first, then the system's default language, then "error N".
 */
#include "platform/win32/Win32Text.h"

#include <windows.h>

bool WideName(std::string_view name, std::wstring& wide)
{
    wide.clear();
    if (name.empty())
        return true;
    if (name.find('\0') != std::string_view::npos || name.size() > 0x7FFFFFFF)
        return false;
    // The first call, with no buffer, only measures the UTF-16 length; the second fills exactly
    // that many units.
    const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                          static_cast<int>(name.size()), nullptr, 0);
    if (count <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(count));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                               static_cast<int>(name.size()), wide.data(), count) == count;
}

std::string SystemText(unsigned long error)
{
    char* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length =
        FormatMessageA(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<char*>(&text), 0, nullptr);
    // Language 0 lets the system choose its own language when it has no US English text.
    if (length == 0)
        length =
            FormatMessageA(flags, nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = length ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    // "Access is denied.\r\n" ends as "Access is denied".
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out;
}
