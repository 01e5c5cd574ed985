// Mutexes: owned by one thread at a time, recursively; acquired by a wait (a time-out of 0
// tries without waiting) and given back by ReleaseMutex.
#pragma once

#include "platform/win_types.h"

// Unnamed only: a name is refused with ERROR_INVALID_PARAMETER.
HANDLE CreateMutex(void *security, BOOL initially_owned, const char *name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);
