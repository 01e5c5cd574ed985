// tarvorun: starts the processes of a job and waits for them.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "launcher/job.h"
#include "launcher/job_outcome.h"
#include "launcher/options.h"

int main(int argc, char **argv) {
  tarvo::launcher::LaunchOptions options;
  std::string error;
  // A bad command line ends with code 2 before a job is laid out.
  if (!tarvo::launcher::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "tarvorun: %s\nTry 'tarvorun --help'.\n", error.c_str());
    return tarvo::launcher::kExitLaunchError;
  }
  // Help comes before RunJob, since ParseOptions accepts it without -n or a program; its text goes
  // to stdout.
  if (options.help) {
    std::fputs(tarvo::launcher::kUsage, stdout);
    return 0;
  }
  return tarvo::launcher::RunJob(options, environ);
}
