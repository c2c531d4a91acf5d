#pragma once

#include <string>
#include <string_view>

// What the Win32 platform sources share: names in the system code page as Win32's wide calls
// take them, and the system's words for an error.

// `name` (bytes in the system code page, CP_ACP) as UTF-16, for the wide calls; false where the
// bytes are no text of that code page (MB_ERR_INVALID_CHARS) or hold a zero byte. Raises nothing
// but std::bad_alloc.
bool WideName(std::string_view name, std::wstring& wide);

// The system's own words for a Win32 error code, in English where the system has them
// (untranslated, as every cause on stderr is), without the full stop and line break; "error N"
// where it has none. Raises nothing but std::bad_alloc.
std::string SystemText(unsigned long error);
