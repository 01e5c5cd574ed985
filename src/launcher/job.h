// One job from start to end.
#pragma once

#include "launcher/options.h"

namespace tarvo::launcher {

// Lays out, starts and supervises the job; returns tarvorun's exit code (see kUsage).
int RunJob(const LaunchOptions &options, const char *const *environment);

}  // namespace tarvo::launcher
