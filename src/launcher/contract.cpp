/*
 * Builds the environment a rank is started with and makes the job id that goes into it.
 * ContractEnvironment turns a rank's place into name and value pairs, CheckContractFits measures
 * them against the buffer table, and RankEnvironment puts them behind the inherited entries.
 * RankEnvironment does not check lengths itself, so the fit has to be checked before its result is
 * used.
 */
#include "launcher/contract.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string_view>

#include "platform/finish_address.h"
#include "platform/job_secret.h"

namespace tarvo::launcher {

namespace {

bool IsContractName(std::string_view entry) {
  const size_t eq = entry.find('=');
  // An entry without '=' gives npos, and substr then takes the whole entry as the name.
  const std::string_view name = entry.substr(0, eq);
  if (name == platform::kJobSecretVariable || name == platform::kFinishAddressVariable) return true;
  for (const ContractVariable &variable : kContractVariables) {
    if (name == variable.name) return true;
  }
  return false;
}

}  // namespace

std::vector<EnvEntry> ContractEnvironment(const RankPlace &place) {
  std::vector<EnvEntry> contract = {
      {"MPI_JOBID", place.job_id},
      {"MPI_IPROC", std::to_string(place.rank)},
      {"MPI_NPROC", std::to_string(place.nproc)},
      {"MPI_ROOTHOST", place.root_host},
      {"MPI_ROOTPORT", std::to_string(place.root_port)},
  };
  // Only rank 0 writes the port file; the others have no business with it.
  if (place.rank == 0) contract.emplace_back("MPI_EXTRA", place.port_file);
  contract.emplace_back("MPI_COMNIC", place.comnic);
  return contract;
}

std::string CheckContractFits(const std::vector<EnvEntry> &contract) {
  for (const auto &[name, value] : contract) {
    for (const ContractVariable &variable : kContractVariables) {
      // The buffer also holds the NUL, so a size equal to it is already too long: MPI_IPROC with
      // 10 takes 9 characters, and a value of 10 is refused.
      if (name == variable.name && value.size() >= variable.buffer) {
        return name + " would be " + std::to_string(value.size()) + " characters long; at most " +
               std::to_string(variable.buffer - 1) + " are read";
      }
    }
  }
  return {};
}

std::vector<std::string> RankEnvironment(const char *const *base,
                                         const std::vector<EnvEntry> &contract) {
  std::vector<std::string> environment;
  for (const char *const *entry = base; entry != nullptr && *entry != nullptr; ++entry) {
    // Inherited values are dropped, not overridden: with two entries of one name, a lookup would
    // commonly find the first, which is the stale one.
    if (!IsContractName(*entry)) environment.emplace_back(*entry);
  }
  for (const auto &[name, value] : contract) environment.push_back(name + "=" + value);
  return environment;
}

std::string MakeJobId() {
  std::random_device random;
  char id[64];
  // Process 4242 with the random value 0x1f gives "tarvorun.4242.0000001f". Even a 20-character
  // process id makes only 38 characters, well within id and the 100 of MPI_JOBID.
  std::snprintf(id, sizeof id, "tarvorun.%ld.%08x", static_cast<long>(getpid()),
                static_cast<unsigned>(random()));
  return id;
}

}  // namespace tarvo::launcher
