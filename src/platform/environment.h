// The process's environment and identity: environment variables, the computer name, the
// program's file name and the process id.
#pragma once

#include "platform/win_types.h"

// Copies the variable's value into buffer and returns its length (without the terminator).
// When it does not fit, returns the size it needs (terminator included, so always >= size)
// and leaves an empty string in buffer. Unset: 0 with ERROR_ENVVAR_NOT_FOUND; set but empty:
// 0 with ERROR_SUCCESS.
DWORD GetEnvironmentVariable(const char *name, char *buffer, DWORD size);

// The computer name (the host name up to its first dot). *size holds the buffer's size and
// receives the name's length; when it does not fit, FALSE with ERROR_BUFFER_OVERFLOW and the
// size needed in *size.
BOOL GetComputerName(char *buffer, DWORD *size);

// The full path of the program's executable (the module must be null: the program itself).
// Returns its length; a path that does not fit is cut to size - 1 characters, terminated, and
// size is returned with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(void *module, char *buffer, DWORD size);

DWORD GetCurrentProcessId();
