// Files opened as kernel objects: only what writing an existing file in place needs.
#pragma once

#include "platform/win_types.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// No file: here the null handle.
constexpr HANDLE INVALID_HANDLE_VALUE = nullptr;

// Opens an existing file (OPEN_EXISTING is the only disposition) at its start, neither
// created nor truncated. The path is a path of this host. Sharing is not enforced; security,
// flags and template are ignored. INVALID_HANDLE_VALUE with the last error (2 for a missing
// file, 3 for a missing directory, 5 for no access) on failure. CloseHandle closes it.
HANDLE CreateFile(const char *path, DWORD access, DWORD share, void *security, DWORD disposition,
                  DWORD flags, HANDLE template_file);

// Writes all `size` bytes at the file's position, which moves past them.
BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, void *overlapped);
