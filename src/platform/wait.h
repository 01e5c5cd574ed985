// Waits on kernel objects: events (socket events included), mutexes and threads.
//
// A wait returns WAIT_OBJECT_0 + the index of the lowest satisfied handle, WAIT_TIMEOUT (258)
// when the time-out passes first, or WAIT_FAILED (last error ERROR_INVALID_PARAMETER for no
// handles or more than MAXIMUM_WAIT_OBJECTS (64), ERROR_INVALID_HANDLE for a null handle).
// A time-out of 0 only tests, without sleeping; INFINITE waits without limit.
#pragma once

#include "platform/win_types.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);

// Any (wait_all FALSE): the lowest signalled index. All (TRUE): WAIT_OBJECT_0 once every
// handle is signalled at the same moment, all of them acquired together.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL wait_all, DWORD timeout_ms);
