// Console control events, shaped like SetConsoleCtrlHandler: an interrupt (SIGINT) is
// CTRL_C_EVENT, a quit (SIGQUIT, the break key) CTRL_BREAK_EVENT, a termination (SIGTERM)
// CTRL_CLOSE_EVENT. The handlers run on a thread of their own, the last added first; when none
// reports the event handled, the process ends with 128 + the signal.
#pragma once

#include "platform/win_types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;

using PHANDLER_ROUTINE = BOOL (*)(DWORD control_type);

// Adds (add TRUE) or removes a handler. A null handler is refused.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
