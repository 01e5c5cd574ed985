#include "launcher/rank_command.h"

#include <cstdlib>

#include "launcher/contract.h"
#include "launcher/hosts.h"
#include "launcher/program_path.h"
#include "platform/finish_address.h"
#include "platform/job_secret.h"

namespace tarvo::launcher {

namespace {

const char *SearchPath(const char *const *environment) {
  for (const char *const *entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("PATH=")) return *entry + 5;
  }
  return nullptr;
}

}  // namespace

bool LayOutJob(const LaunchOptions &options, const char *const *environment, JobLayout *layout,
               std::string *error) {
  layout->nproc = options.nproc;
  layout->program = options.program;
  layout->hosts = options.hosts;
  layout->environment = environment;
  layout->local_host = LocalHostName();
  layout->addresses.clear();
  layout->local.clear();
  layout->this_host = kLoopbackAddress;
  bool any_local = options.hosts.empty(), any_remote = false;
  // Only the hosts that ranks are placed on count.
  for (size_t i = 0; i < options.hosts.size() && i < static_cast<size_t>(options.nproc); ++i) {
    const bool local = NamesThisHost(options.hosts[i], layout->local_host);
    layout->local.push_back(local);
    any_local |= local;
    any_remote |= !local;
  }
  const char *search_path = SearchPath(environment);
  if (any_local && !FindProgram(options.program[0], search_path, &layout->executable, error)) {
    return false;
  }
  if (options.hosts.empty()) return true;
  RemoteStart remote;
  if (!ParseRemoteStart(options.remote_start, &remote, error)) return false;
  if (any_remote && !FindProgram(remote.words[0], search_path, &layout->remote_executable, error)) {
    return false;
  }
  layout->remote = remote;
  for (const std::string &host : options.hosts) {
    std::string address;
    if (!ResolveIpv4(host, &address, error)) return false;
    layout->addresses.push_back(address);
  }
  return HandReachableAddresses(layout->hosts, layout->local, &layout->addresses,
                                &layout->this_host, error);
}

bool MakeRankStart(const JobLayout &layout, int rank, int root_port, StartRequest *request,
                   std::string *error) {
  RankPlace place;
  place.job_id = layout.job_id;
  place.rank = rank;
  place.nproc = layout.nproc;
  place.root_port = root_port;
  place.port_file = layout.port_file;
  if (layout.remote) {
    place.root_host = layout.addresses[layout.HostOf(0)];
    place.comnic = layout.addresses[layout.HostOf(rank)];
  } else {
    // Every rank runs here: the job's listeners need no address other hosts can reach.
    place.root_host = kLoopbackAddress;
    place.comnic = kLoopbackAddress;
  }
  std::vector<EnvEntry> contract = ContractEnvironment(place);
  *error = CheckContractFits(contract);
  if (!error->empty()) return false;
  contract.emplace_back(platform::kFinishAddressVariable, layout.finish_address);

  request->env = RankEnvironment(layout.environment, contract);
  const bool remote_shell =
      layout.remote && layout.remote->shell && !layout.local[layout.HostOf(rank)];
  // The secret goes in the environment, which other users cannot read, or, through a remote
  // shell, as the first line of the session's input; never on a command line.
  request->first_input.clear();
  if (remote_shell) {
    request->first_input = layout.job_secret + "\n";
  } else {
    request->env.push_back(std::string(platform::kJobSecretVariable) + "=" + layout.job_secret);
  }
  if (layout.remote && !layout.local[layout.HostOf(rank)]) {
    request->path = layout.remote_executable;
    // The far side of a remote shell ends the rank when this input ends.
    request->hold_stdin = layout.remote->shell;
    request->argv = RemoteArgv(*layout.remote, layout.hosts[layout.HostOf(rank)], contract,
                               layout.program, platform::kJobSecretVariable);
  } else {
    request->path = layout.executable;
    request->argv = layout.program;
    request->hold_stdin = false;
  }
  return true;
}

}  // namespace tarvo::launcher
