#pragma once

#include "platform/CodePage.h"

#include <string>
#include <string_view>

// The locale's own codeset, apart from the code page of the pages. --code-page changes what the
// pages are read in, not what the system around them speaks: file names, the program's arguments
// and what a terminal shows are in the locale's codeset whatever the pages hold, so a UTF-8 name
// shows as itself in a run over Shift-JIS pages. Under a Shift-JIS locale the two are one.

// Reads the LC_CTYPE codeset once, after the locale has been taken from the environment
// (InitSystemCodePage). Raises nothing.
void InitLocaleCodePage();

// The locale's codeset. Until InitLocaleCodePage has read it (tests that install a code page of
// their own), the program's code page stands in: without --code-page they are the same.
const TCodePage& LocaleCodePage();

// A file name, or an argument, as messages show it: decoded from the locale's codeset for
// display (TCodePage::ToDisplay). Raises nothing but std::bad_alloc.
std::string ShowFileName(std::string_view name);
