// The command line of tarvorun.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvo::launcher {

struct LaunchOptions {
  int nproc = 0;
  // Empty: every rank runs on this host. Otherwise rank r runs on hosts[r % hosts.size()].
  std::vector<std::string> hosts;
  std::optional<double> timeout_seconds;
  std::string remote_start = "ssh";
  // The program and its arguments, exactly as given.
  std::vector<std::string> program;
  bool help = false;
};

// The help text: synopsis, options, exit status and environment.
extern const char kUsage[];

// Parses argv; on failure returns false with a one-line reason in *error.
bool ParseOptions(int argc, const char *const *argv, LaunchOptions *options, std::string *error);

// The largest job the library starts: its packets carry the rank in 11 bits. The launcher
// shares no header with the library, so a test holds the two equal.
inline constexpr int kMaxProcesses = 1023;

}  // namespace tarvo::launcher
