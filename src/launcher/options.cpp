/*
 * Turns tarvorun's arguments into a LaunchOptions, or into a one-line reason for refusing them.
 * ParseOptions walks the arguments up to the program; for each option Lookup finds the table entry
 * and any attached value, and Apply checks the value and stores it. Rules that involve more than
 * one option wait until the walk is over, so options may come in any order. On failure the result
 * may be partly filled and is not meant for use.
 */
#include "launcher/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/hosts.h"

namespace tarvo::launcher {

// The limit 1023 is written out here, while ParseNproc takes it from kMaxProcesses, so a change of
// one needs the other. The extern declaration in the header gives this const array external
// linkage.
const char kUsage[] =
    R"(usage: tarvorun -n N [--hosts h1,h2,...] [--timeout S] [--remote-start CMD]
                program [args...]

Starts N processes (ranks) of program as one job, forwards their output and
waits for them. Example: tarvorun -n 4 ./ring_integral

Options:
  -n N, -np N          number of ranks, 1 to 1023
  --hosts LIST         comma-separated host names or IPv4 addresses; rank r
                       runs on entry r modulo the number of entries (name a
                       host twice to give it two slots). Entries that name
                       this host (localhost, 127.x.x.x, this host's name in
                       any case) run here directly, at this host's address on
                       the route to the other hosts listed. Without --hosts
                       every rank runs here.
  --timeout S          end the job after S seconds (a decimal number)
  --remote-start CMD   how a rank is started on another host (default: ssh).
                       CMD is split at blanks, without quoting. "{host}" in a
                       word is replaced by the host; without "{host}" the host
                       is added as the next word. With ssh or rsh the far side
                       gets one shell command line that sets the rank's
                       variables and runs the program; any other CMD gets the
                       program and its arguments as separate words and must
                       pass its own environment on (as "ip netns exec {host}"
                       does).
  -h, --help           show this text
  --                   end of options; the program follows, and an argument
                       ':' is the program's (without '--' it is refused: a
                       job runs one program)

Exit status:
  0        every rank ended with code 0 after MPI_Finalize
  C        the first rank that ended with a non-zero code C by itself; a rank
           killed by signal S counts as 128+S. Such a rank ends the job: the
           other ranks are ended 1 s later.
  1        a rank ended with code 0 before it had finished MPI_Finalize (it
           ends the job as a failed rank does); rank 0 reported a failed
           start-up, wrote a malformed port, or ended before it joined the
           job; or a rank called MPI_Abort
  124      the --timeout passed
  2        tarvorun could not start the job or one of its ranks
  128+S    tarvorun itself received SIGINT, SIGTERM or SIGHUP (signal S)
When tarvorun ends a job it sends SIGTERM to every rank still running and
SIGKILL 2 s later. If tarvorun is killed, its ranks on this host are killed
with it; ranks on other hosts end with their remote-start session.

Environment:
  Each rank gets tarvorun's environment plus MPI_JOBID, MPI_IPROC (its rank),
  MPI_NPROC (N), MPI_ROOTHOST, MPI_ROOTPORT, MPI_COMNIC (its host),
  TARVO_JOB_SECRET, TARVO_FINISH_ADDRESS and, for rank 0, MPI_EXTRA;
  inherited values of these are dropped. Standard input is /dev/null; each
  rank's output goes to tarvorun's, a whole line at a time. At the end of
  MPI_Finalize the library tells tarvorun over a connection of its own, to
  TARVO_FINISH_ADDRESS, that the rank has finished; a wrapper that runs the
  program must pass these variables on, and may print, close or redirect
  anything else.
  PATH         where program (and CMD) is looked for when it holds no '/'
  TMPDIR       where the job's port file is made (default /tmp)
  TARVO_ROOT   the state directory holding the job's event (default
               $XDG_STATE_HOME/tarvo, else ~/.local/state/tarvo)
  Ranks on other hosts must see the port file and the state directory, and
  program must be a path valid on every host.
)";

namespace {

// Spellings of one option share a value, so Apply handles "-h" and "--help" in one case.
enum class Option { kNproc, kHosts, kTimeout, kRemoteStart, kHelp };

// An entry with takes_value false matches only as a whole word, so "--help=1" is an unknown
// option.
struct OptionName {
  std::string_view name;
  Option option;
  bool takes_value;
};

// "-np" comes before "-n", which would take "p" for its value.
constexpr OptionName kOptions[] = {
    {"-np", Option::kNproc, true},
    {"-n", Option::kNproc, true},
    {"--hosts", Option::kHosts, true},
    {"--timeout", Option::kTimeout, true},
    {"--remote-start", Option::kRemoteStart, true},
    {"-h", Option::kHelp, false},
    {"--help", Option::kHelp, false},
};

// Tells text that is no count from a count that is too large. "0", "-4" and "4x" get the first
// message, "2000" the second. *nproc is set only on success, so it is then at least 1.
bool ParseNproc(const std::string &name, const std::string &text, int *nproc, std::string *error) {
  // strtoll sets errno only on failure, so an old value has to be cleared first. A number too long
  // for long long comes back as the largest one with errno set, passes the test for value < 1 and
  // is refused as too large.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || value < 1) {
    *error = name + " needs a number of processes from 1 to " + std::to_string(kMaxProcesses);
    return false;
  }
  if (errno != 0 || value > kMaxProcesses) {
    // The library's own words for a job it would refuse at start-up.
    *error = "Current implementation limited to " + std::to_string(kMaxProcesses) + " processes";
    return false;
  }
  *nproc = static_cast<int>(value);
  return true;
}

// The character test keeps out signs, exponents, hexadecimal, "inf" and "nan", which strtod would
// accept. "1.5" gives 1.5; "1.2.3" stops at the second point and "." converts nothing, so both
// leave *end on a character and fail.
bool ParseSeconds(const std::string &text, double *seconds) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The upper bound also protects the job's deadline, which is computed in steady_clock ticks: 1e9
  // s is 1e18 ns, which still fits a signed 64-bit count.
  if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > 1e9) return false;
  *seconds = value;
  return true;
}

// For "a,b" the first round takes "a" and moves start to 2, the second finds no comma and takes
// the rest. An empty piece, as in "a,,b" or "a,", fails the name check. Duplicates are kept in
// order, since each entry is a slot for ranks.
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

// An option given again replaces its earlier value.
bool Apply(const OptionName &entry, const std::string &value, LaunchOptions *options,
           std::string *error) {
  switch (entry.option) {
    case Option::kNproc:
      return ParseNproc(std::string(entry.name), value, &options->nproc, error);
    case Option::kHosts:
      // Without this a second --hosts would add to the first list and change which host rank r
      // modulo the size falls on.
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
      // A command of blanks alone would leave no word to run once it is split.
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
  // Reached only if entry.option held none of the listed values; each case above returns.
  return false;
}

// Finds the option an argument names, as "NAME", "NAME=VALUE" or, for -n, "-nVALUE".
const OptionName *Lookup(std::string_view arg, std::optional<std::string> *inline_value) {
  // Table order matters, as the first entry that fits wins. The pointer returned refers to the
  // constant table and stays valid.
  for (const OptionName &entry : kOptions) {
    if (arg == entry.name) return &entry;
    if (!entry.takes_value || !arg.starts_with(entry.name)) continue;
    const std::string_view rest = arg.substr(entry.name.size());
    // Tested before the attached form, so that "-n=4" yields "4" and not "=4".
    if (rest.starts_with('=')) {
      *inline_value = std::string(rest.substr(1));
      return &entry;
    }
    // Only two-character names take a value without '=': "-n4" gives "4", while "--hostsx" falls
    // through and ends as an unknown option.
    if (entry.name.size() == 2) {  // short option with its value attached
      *inline_value = std::string(rest);
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

// With "-n 4 ./a -x" the walk consumes "4" as the value of -n, stops at "./a" and leaves "-x" to
// the program.
bool ParseOptions(int argc, const char *const *argv, LaunchOptions *options, std::string *error) {
  *options = LaunchOptions{};
  bool remote_start_given = false, options_ended = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      options_ended = true;
      ++i;
      break;
    }
    // The first argument without a leading '-' is the program, and nothing after it is read as an
    // option.
    if (!arg.starts_with('-')) break;
    std::optional<std::string> value;
    const OptionName *entry = Lookup(arg, &value);
    if (entry == nullptr) {
      *error = "unknown option " + std::string(arg);
      return false;
    }
    // Tests whether a value was attached, not whether it is empty: "--hosts=" carries an empty
    // one, does not take the next argument and is refused by Apply.
    if (entry->takes_value && !value) {
      if (i + 1 >= argc) {
        *error = std::string(entry->name) + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, even one that begins with '-', and moves i
      // past it.
      value = argv[++i];
    }
    if (!Apply(*entry, value.value_or(""), options, error)) return false;
    // Has to be noted apart, because remote_start holds "ssh" by default and cannot show whether
    // the option was given.
    remote_start_given |= entry->option == Option::kRemoteStart;
  }
  // Help needs neither -n nor a program, so the checks below are skipped. A bad option anywhere
  // before the program still fails first, since -h does not end the walk.
  if (options->help) return true;
  for (; i < argc; ++i) options->program.emplace_back(argv[i]);

  // Zero can only mean that -n was not given, as ParseNproc accepts nothing below 1. The program
  // tests keep their order: program[0] may be read only once the list is known not to be empty.
  if (options->nproc == 0) {
    *error = "-n is required";
  } else if (options->program.empty()) {
    *error = "no program given";
  } else if (options->program[0].empty() || options->program[0][0] == '-') {
    *error = "the program name must not be empty or begin with '-'";
  } else if (remote_start_given && options->hosts.empty()) {
    *error = "--remote-start needs --hosts";
  } else if (!options_ended && std::find(options->program.begin(), options->program.end(), ":") !=
                                   options->program.end()) {
    // Another launcher's line for several programs would pass the rest to the first.
    *error =
        "a job runs one program, and ':' does not start another; to pass ':' to the program, "
        "give the program after '--'";
  } else {
    return true;
  }
  return false;
}

}  // namespace tarvo::launcher
