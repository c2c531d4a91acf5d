#pragma once

// The codeset of the Windows program's system code page, named as the POSIX build's locale names
// its own: "UTF-8" for 65001, "CP932" for Shift-JIS, "CP" and the number for any other. Raises
// nothing.

using nl_item = int;
inline constexpr nl_item CODESET = 14;

const char* nl_langinfo(nl_item item);
