// Events: manual-reset (signalled until reset) and auto-reset (one satisfied wait resets it).
// Unnamed events are local to the process and use no file descriptor. A named event is shared
// by every process of the host that opens the same name (see named_event.h).
#pragma once

#include "platform/win_types.h"

// Security attributes are not kept; pass null.
HANDLE CreateEvent(void *security, BOOL manual_reset, BOOL initially_set, const char *name);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEvent(DWORD access, BOOL inherit, const char *name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
