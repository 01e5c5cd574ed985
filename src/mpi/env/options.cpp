/*
 * Compares the command line with a table that pairs each option name with a function, which sets a
 * flag, prints the version or waits for a debugger. MPIR_Process_options blanks a matched
 * argument, runs its function and closes the gaps once all arguments have been seen. Arguments
 * that match nothing stay for the program.
 */
#include "mpi/env/options.h"

#include <cstdio>
#include <cstring>

#include "device/mpid.h"
#include "mpi/env/debugger.h"
#include "mpi/pt2pt/sendlist.h"
#include "platform/argv_compact.h"
#include "platform/thread.h"

int MPIR_Print_queues = 0;

namespace {

constexpr float kVersion = 1.0f;
constexpr int kPatch = 0;
constexpr char kReleaseWord[] = "";
constexpr char kReleaseDate[] = "December 2026";
constexpr char kConfiguration[] = "(no configure options under NT)";
constexpr DWORD kDebuggerPollMs = 250;

void print_queues() { MPIR_Print_queues = 1; }

void support_debugger() { MPIR_Debug_support = 1; }

// Rank 0 goes on, so that the debugger can attach to the job through it.
void wait_for_debugger() {
  // Set before the rank test, so that rank 0 gets debugger support as well.
  MPIR_Debug_support = 1;
  if (MPID_MyWorldRank == 0) return;
  // Only a debugger writes the word, from outside; the atomic load is read afresh each time.
  while (__atomic_load_n(&MPIR_Debug_release, __ATOMIC_RELAXED) == 0) Sleep(kDebuggerPollMs);
}

struct Option {
  const char *name;
  void (*act)();
};

constexpr Option kOptions[] = {
    {"-mpiqueue", print_queues},
    {"-mpiversion", MPIR_Print_version},
    {"-tarvotv", wait_for_debugger},
    {"-tarvoksq", support_debugger},
};

}  // namespace

void MPIR_Print_version() {
  char device[128];
  MPID_Version_name(device, sizeof device);
  // Version 1.0 and patch 0 are joined by the format's own dot, giving 1.0.0.
  std::printf("TARVO %3.1f.%d%s of %s., %s\n", static_cast<double>(kVersion), kPatch, kReleaseWord,
              kReleaseDate, device);
  std::printf("Configured with %s\n", kConfiguration);
}

void MPIR_Process_options(int *argc, char ***argv) {
  if (argc == nullptr || argv == nullptr || *argv == nullptr) return;
  char **args = *argv;
  for (int i = 1; i < *argc; ++i) {
    if (args[i] == nullptr) continue;
    for (const Option &option : kOptions) {
      if (std::strcmp(args[i], option.name) != 0) continue;
      // Only blanked for now, which keeps the loop's indexes valid: "prog -mpiversion x" stays
      // three slots, the middle one null, until the compaction.
      args[i] = nullptr;
      option.act();
      break;
    }
  }
  tarvo::platform::CompactArgv(argc, args);
}
