// The environment through which a rank learns its place in the job, and the job id.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::launcher {

using EnvEntry = std::pair<std::string, std::string>;

// The variables the library reads at start-up, with the size of the buffer it reads each into
// (characters including the terminating NUL; a longer value would be taken as empty).
struct ContractVariable {
  const char *name;
  size_t buffer;
};

inline constexpr ContractVariable kContractVariables[] = {
    {"MPI_JOBID", 100},   {"MPI_IPROC", 10},  {"MPI_NPROC", 10},   {"MPI_ROOTHOST", 100},
    {"MPI_ROOTPORT", 10}, {"MPI_EXTRA", 100}, {"MPI_COMNIC", 100},
};

// What one rank is told.
struct RankPlace {
  std::string job_id;
  int rank = 0;
  int nproc = 1;
  std::string root_host;
  int root_port = -1;     // rank 0 learns its own port; it gets -1
  std::string port_file;  // handed to rank 0 only
  std::string comnic;
};

// The contract variables of one rank, in the order of kContractVariables.
std::vector<EnvEntry> ContractEnvironment(const RankPlace &place);

// Empty when every value fits its buffer, else the reason.
std::string CheckContractFits(const std::vector<EnvEntry> &contract);

// base (NAME=value strings) without any contract variable, job secret or finish address,
// followed by the contract.
std::vector<std::string> RankEnvironment(const char *const *base,
                                         const std::vector<EnvEntry> &contract);

// A fresh job id: short, unique on this host, free of path characters, so that
// "<job id>.MPIEvent" is a valid event name.
std::string MakeJobId();

}  // namespace tarvo::launcher
