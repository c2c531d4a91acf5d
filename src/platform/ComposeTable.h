#pragma once

#include <string>

// Dead keys and the compose key under a locale whose codeset has no compose table of its own
// (ja_JP.CP932): the window's input method finds none and says so at start, and a dead key then
// types nothing, so that "é" cannot be typed into a box at all. The table of the same language
// and territory in UTF-8 stands in for it: the input method composes in Unicode whatever the
// codeset, and the program's code page stays the locale's.
//
// Errors: none. A locale folder or file that cannot be read counts as holding no table.

// The compose file to give the input method under `locale` (a name as LC_ALL, LC_CTYPE or LANG
// gives it), with the X locale files in `localeDir`: the file of the same language and territory
// in UTF-8, where the locale (or the locale its alias names) has no file and that one has; empty
// where the locale has its own file, where it is C or POSIX (which the input method takes in
// UTF-8 itself), and where the UTF-8 locale has no file either.
std::string StandInComposeFile(const std::string& locale, const std::string& localeDir);

// Sets XCOMPOSEFILE to the StandInComposeFile of the locale of the environment (LC_ALL, LC_CTYPE,
// LANG; the X locale files in XLOCALEDIR, or where the system keeps them), unless the user keeps a
// compose file of their own (XCOMPOSEFILE, XDG_CONFIG_HOME/XCompose or ~/.config/XCompose,
// ~/.XCompose), which the input method takes before the locale's. To be called before the
// application object is made.
void UseStandInComposeFile();
