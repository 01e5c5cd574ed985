// What each rank of a job is started with: the file, the argument vector and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/options.h"
#include "launcher/process_set.h"
#include "launcher/remote_start.h"

namespace tarvo::launcher {

struct JobLayout {
  int nproc = 1;
  std::string job_id;
  std::string port_file;
  std::string job_secret;  // hex; reaches the ranks only in their environment
  // Where a rank reports its finish: tarvorun's listener, at this_host (platform/finish_address.h).
  std::string finish_address;
  std::vector<std::string> program;  // the program and its arguments, as given
  // The files tarvorun executes: the program found in PATH, for ranks on this host, and the
  // remote-start command's first word found in PATH, for ranks on listed hosts that are not
  // this host. Each is looked for only when some rank needs it.
  std::string executable;
  std::string remote_executable;
  std::optional<RemoteStart> remote;         // set with --hosts
  std::vector<std::string> hosts;            // as listed
  std::vector<std::string> addresses;        // IPv4 address of each listed host
  std::vector<bool> local;                   // whether each listed host is this host
  std::string local_host;                    // this host's name, for a job without --hosts
  std::string this_host;                     // this host's address in the job
  const char *const *environment = nullptr;  // tarvorun's own

  // Where rank runs: the index of its host in hosts.
  size_t HostOf(int rank) const { return static_cast<size_t>(rank) % hosts.size(); }
};

// Finds the executable, resolves the hosts and fills every field but job_id, port_file,
// job_secret and finish_address; false with a reason when the job cannot be laid out.
bool LayOutJob(const LaunchOptions &options, const char *const *environment, JobLayout *layout,
               std::string *error);

// The start of rank, root_port being rank 0's control port (-1 for rank 0 itself); false with
// a reason when a value does not fit the library's buffers.
bool MakeRankStart(const JobLayout &layout, int rank, int root_port, StartRequest *request,
                   std::string *error);

}  // namespace tarvo::launcher
