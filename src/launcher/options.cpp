#include "launcher/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/hosts.h"

namespace tarvo::launcher {

const char kUsage[] =
    R"(usage: tarvorun -n N [--hosts h1,h2,...] [--timeout S] [--remote-start CMD]
                program [args...]

Starts N processes (ranks) of program as one job and waits for them.

  -n N                 number of ranks, 1 or more
  --hosts LIST         comma-separated host names or IPv4 addresses; rank r runs
                       on entry r modulo the number of entries (round-robin; name
                       a host twice to give it two slots). Without --hosts every
                       rank runs on this host.
  --timeout S          end the job after S seconds (a decimal number)
  --remote-start CMD   how a rank is started on a listed host (default: ssh).
                       CMD is split at blanks, without quoting. "{host}" inside a
                       word is replaced by the host; without "{host}" the host is
                       added as the next word. The rank's command follows:
                       - CMD's first word named ssh or rsh: one word, a command
                         line for a POSIX shell on the far side that exports the
                         rank's MPI_ variables and execs the program with its
                         arguments, each single-quoted (' becomes '\'').
                       - any other CMD: the program and its arguments as
                         separate words, unchanged; the rank's environment is
                         the environment of CMD's process, which CMD must pass on
                         (as "ip netns exec {host}" does).
  -h, --help           show this text
  --                   end of options; the program follows

Start-up: tarvorun makes a job id, an empty port file and the event
"<job id>.MPIEvent", starts rank 0 and waits until rank 0 has written its
control port into the port file ("%d\n" and a NUL byte). Only then are ranks 1
to N-1 started, with MPI_ROOTPORT set to that port. If rank 0 sets the event
(its start-up failed) or ends first, the other ranks are not started.

Environment of every rank: tarvorun's own, without any inherited MPI_JOBID,
MPI_IPROC, MPI_NPROC, MPI_ROOTHOST, MPI_ROOTPORT, MPI_EXTRA, MPI_COMNIC, plus
  MPI_JOBID     the job id
  MPI_IPROC     the rank, 0 to N-1
  MPI_NPROC     N
  MPI_ROOTHOST  rank 0's host
  MPI_ROOTPORT  rank 0's control port (rank 0 itself gets -1)
  MPI_EXTRA     the port file (rank 0 only)
  MPI_COMNIC    the rank's own host
The hosts are this host's name without --hosts, else IPv4 addresses of the
listed hosts as resolved here.

Output: each rank's standard output and error go to tarvorun's standard output
and error, whole lines at a time (a line of more than 64 KiB in pieces), the
lines of different ranks in the order they come.
Standard input of every rank is /dev/null.

Exit code: the first non-zero exit code of a rank that ended by itself, a rank
killed by signal S counting as 128+S; else 0. When tarvorun ends the job
itself, it sends SIGTERM to the process group of every rank still running and
SIGKILL 2 s later; ranks ended so do not count, and unless a rank failed before,
the code is 124 after --timeout, 1 when rank 0 reported a start-up failure,
ended before the other ranks were started or wrote a malformed port, 128+S on
tarvorun's own SIGINT, SIGTERM or SIGHUP, and 2 when tarvorun could not start
the job or one of its ranks.

Ranks on other hosts: rank 0 must see the port file (in $TMPDIR, else /tmp)
and the event, which lives in this host's state directory
($TARVO_ROOT/hosts/<host>); network namespaces of one machine share both. Give
program as a path that is valid on every host.
)";

namespace {

enum class Option { kNproc, kHosts, kTimeout, kRemoteStart, kHelp };

struct OptionName {
  std::string_view name;
  Option option;
  bool takes_value;
};

constexpr OptionName kOptions[] = {
    {"-n", Option::kNproc, true},          {"--hosts", Option::kHosts, true},
    {"--timeout", Option::kTimeout, true}, {"--remote-start", Option::kRemoteStart, true},
    {"-h", Option::kHelp, false},          {"--help", Option::kHelp, false},
};

bool ParseNproc(const std::string &text, int *nproc) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value < 1 || value > kMaxProcesses) return false;
  *nproc = static_cast<int>(value);
  return true;
}

bool ParseSeconds(const std::string &text, double *seconds) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > 1e9) return false;
  *seconds = value;
  return true;
}

bool SplitHosts(const std::string &text, std::vector<std::string> *hosts, std::string *error) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    std::string host = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!IsValidHostName(host)) {
      *error = "invalid host name \"" + host + "\" in --hosts";
      return false;
    }
    hosts->push_back(std::move(host));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool Apply(Option option, const std::string &value, LaunchOptions *options, std::string *error) {
  switch (option) {
    case Option::kNproc:
      if (ParseNproc(value, &options->nproc)) return true;
      *error = "-n needs a number of processes from 1 to " + std::to_string(kMaxProcesses);
      return false;
    case Option::kHosts:
      options->hosts.clear();
      return SplitHosts(value, &options->hosts, error);
    case Option::kTimeout: {
      double seconds = 0;
      if (!ParseSeconds(value, &seconds)) {
        *error = "--timeout needs a positive number of seconds";
        return false;
      }
      options->timeout_seconds = seconds;
      return true;
    }
    case Option::kRemoteStart:
      if (value.find_first_not_of(" \t") == std::string::npos) {
        *error = "--remote-start needs a command";
        return false;
      }
      options->remote_start = value;
      return true;
    case Option::kHelp:
      options->help = true;
      return true;
  }
  return false;
}

// Finds the option an argument names, as "NAME", "NAME=VALUE" or, for -n, "-nVALUE".
const OptionName *Lookup(std::string_view arg, std::optional<std::string> *inline_value) {
  for (const OptionName &entry : kOptions) {
    if (arg == entry.name) return &entry;
    if (!entry.takes_value || !arg.starts_with(entry.name)) continue;
    const std::string_view rest = arg.substr(entry.name.size());
    if (rest.starts_with('=')) {
      *inline_value = std::string(rest.substr(1));
      return &entry;
    }
    if (entry.name.size() == 2) {  // short option with its value attached
      *inline_value = std::string(rest);
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

bool ParseOptions(int argc, const char *const *argv, LaunchOptions *options, std::string *error) {
  *options = LaunchOptions{};
  bool remote_start_given = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!arg.starts_with('-')) break;
    std::optional<std::string> value;
    const OptionName *entry = Lookup(arg, &value);
    if (entry == nullptr) {
      *error = "unknown option " + std::string(arg);
      return false;
    }
    if (entry->takes_value && !value) {
      if (i + 1 >= argc) {
        *error = std::string(entry->name) + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!Apply(entry->option, value.value_or(""), options, error)) return false;
    remote_start_given |= entry->option == Option::kRemoteStart;
  }
  if (options->help) return true;
  for (; i < argc; ++i) options->program.emplace_back(argv[i]);

  if (options->nproc == 0) {
    *error = "-n is required";
  } else if (options->program.empty()) {
    *error = "no program given";
  } else if (options->program[0].empty() || options->program[0][0] == '-') {
    *error = "the program name must not be empty or begin with '-'";
  } else if (remote_start_given && options->hosts.empty()) {
    *error = "--remote-start needs --hosts";
  } else {
    return true;
  }
  return false;
}

}  // namespace tarvo::launcher
