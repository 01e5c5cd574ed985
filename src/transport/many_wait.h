// The wait over any number of handles. The system's wait takes at most 64; larger sets are
// spread over wait threads of 63 handles each (one group per thread, in order), made when
// first needed and kept for the life of the process.
#pragma once

#include "platform/win_types.h"

// Set by the caller whenever its set of handles changes, and once before the first wait; it
// makes the wait threads read their groups again. Read and cleared by the wait.
extern bool g_bHandlesChanged;

// Returns once at least one handle is signalled: below 64 handles the system wait's result
// (the index, or WAIT_FAILED); from 64 on 0, and the caller tests the handles itself. More
// than 64 * 63 handles: WAIT_FAILED with ERROR_INVALID_PARAMETER. With a time-out in
// milliseconds (INFINITE: none), WAIT_TIMEOUT when it passed first, whatever the count.
// The set may change only between calls; one thread makes all the calls.
int MyWaitForMultipleObjects(int count, HANDLE *handles, DWORD timeout_ms = INFINITE);
