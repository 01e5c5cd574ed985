// Named events, shared between the processes of one host (the job launcher and rank 0).
//
// Each name is one file in the host's objects directory (host_state.h), holding the event's
// state in shared memory; sleepers wait on it with a shared futex. Every name maps to a single
// file name inside that directory (bytes other than letters, digits, '.', '_' and '-' are
// escaped), so no name reaches outside it. As with kernel objects, an event lives while some
// process holds it open: each open handle keeps a shared lock on the file, and the last one to
// close removes it (a file left by a crashed process is taken as gone).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tarvo::platform {

enum class NamedEventOpen { kExisting, kOrCreate };

// Opens the named event, or creates it (kOrCreate) with the given reset mode and state.
// Last error: ERROR_ALREADY_EXISTS (183) when an existing event was opened by kOrCreate,
// ERROR_SUCCESS when it was created; null with ERROR_FILE_NOT_FOUND (kExisting, no such
// event), ERROR_INVALID_NAME (empty name) or ERROR_FILENAME_EXCED_RANGE (too long).
HANDLE OpenNamedEvent(const char *name, NamedEventOpen mode, bool manual_reset, bool initially_set);

// The file that stands for a name; empty when the name is refused.
std::string NamedEventPath(const char *name);

}  // namespace tarvo::platform
