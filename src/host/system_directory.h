// Where a host keeps Windows: the value SystemRoot of
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion in its registry (for example
// "C:\WINNT"); its system directory is SystemRoot + "\system32". Libraries load from there.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace tarvo::host {

// The SystemRoot value of a host (host as for RegConnectRegistry).
DWORD ReadSystemRoot(const char *host, std::string *system_root);

// The system directory of a host whose SystemRoot is system_root: "<system_root>\system32".
std::string SystemDirectoryOf(std::string_view system_root);

// The local host's system directory.
DWORD SystemDirectory(std::string *directory);

}  // namespace tarvo::host

using HMODULE = struct LoadedModule *;

// A library of the local host "loads" when its file is in the system directory: name as given,
// or with ".dll" added when it has no extension. Nothing is mapped or run; the handle only
// says that the library is there. Null with ERROR_MOD_NOT_FOUND (126) otherwise.
HMODULE LoadLibrary(const char *name);
BOOL FreeLibrary(HMODULE module);
