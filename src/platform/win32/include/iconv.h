#pragma once

#include <cstddef>

// iconv's interface on Windows, for the code that converts texts between code pages on both
// systems. It converts through MultiByteToWideChar and WideCharToMultiByte, between the code
// pages Windows has, named as glibc names them ("CP932", "SHIFT_JIS", "EUC-JP", "ISO-8859-1",
// "UTF-8"), with glibc's errors: EILSEQ for bytes that are no character, and for a character the
// target cannot hold (never a stand-in character, never a best fit), EINVAL for a character cut
// short at the end of the input, E2BIG for an output that is full. A name Windows has no code
// page for fails iconv_open with EINVAL. Conversions keep no state between calls.

struct TWin32Iconv;
using iconv_t = TWin32Iconv*;

iconv_t iconv_open(const char* to, const char* from);
std::size_t iconv(iconv_t cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
int iconv_close(iconv_t cd);
