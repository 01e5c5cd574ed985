// Closing kernel-object handles (events, mutexes, threads).
#pragma once

#include "platform/win_types.h"

// Drops the handle; the object goes with its last handle (a running thread keeps its own).
BOOL CloseHandle(HANDLE handle);
