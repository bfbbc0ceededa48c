// The format check of the library's printf-like functions. Their text is
// formatted by C99's printf on every system (on Windows, mingw-w64's own),
// while on Windows GCC's "printf" checks the C runtime's older dialect,
// which lacks %zu and %lld.
#pragma once

#if defined(__MINGW32__)
#define TARVO_PRINTF_FORMAT(text, first) gnu::format(gnu_printf, text, first)
#else
#define TARVO_PRINTF_FORMAT(text, first) gnu::format(printf, text, first)
#endif
