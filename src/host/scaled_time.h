// Time of the administration programs, scaled by TARVO_TIME_SCALE (a positive factor, default
// 1) so that tests run their time-outs and pauses in a fraction of the real time.
#pragma once

#include "platform/win_types.h"

namespace tarvo::host {

// ms times the factor, rounded up (at least 1 for a non-zero time); INFINITE stays INFINITE.
DWORD ScaledTime(DWORD ms);

// Sleep(ScaledTime(ms)).
void SleepScaled(DWORD ms);

}  // namespace tarvo::host
