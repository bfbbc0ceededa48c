// Inside the Windows bodies: the engine's bytes (names, the environment) are
// in the process's ANSI code page, as for every 8-bit Windows program (UTF-8
// when the program's manifest asks for it); the system is called through its
// W functions, in UTF-16. Nothing is ever replaced by a stand-in character:
// text that does not convert is an error (EILSEQ).
#pragma once

#include <windows.h>

#include <string>

#include "platform/system_handle.h"

namespace tarvo {

// The UTF-16 form of text; false when its bytes are not text of the code page.
bool to_wide(const char* text, std::wstring* wide);
// The code page's form of length UTF-16 units; false when a character has
// none there.
bool from_wide(const wchar_t* wide, std::size_t length, std::string* text);

// The name the W functions take for name, looked up from directory (a handle
// of a directory, or WORKING_DIRECTORY): a relative name is joined to the
// directory's own, and a long one takes the \\?\ form. False, with the reason
// in last_error(), when it cannot be made.
bool system_name(SystemHandle directory, const char* name, std::wstring* wide);

// The full name of the open directory; false when the system cannot tell it.
bool directory_name(SystemHandle directory, std::wstring* wide);
// The full name of a directory that name, looked up from directory, names,
// kept for directory_name of its handle until forget_directory: the system's
// own answer costs a call at every name joined to it, and wine gives none
// past MAX_PATH.
void remember_directory(SystemHandle handle, SystemHandle directory, const char* name);
void forget_directory(SystemHandle handle);

// Sets last_error() to the errno value nearest to the system's error code.
void set_error_from_system(DWORD code);
// The same for the calling thread's latest error; gives false for a caller
// to return.
bool fail_from_system();

inline HANDLE as_handle(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline SystemHandle as_system_handle(HANDLE handle) { return reinterpret_cast<SystemHandle>(handle); }

}  // namespace tarvo
