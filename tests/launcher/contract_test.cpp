/*
 * Checks the functions that build the MPI_* variables a rank starts with. Place supplies a sample
 * three-rank job, and the tests compare whole lists, so a missing, extra or reordered entry fails.
 * They also cover the longest value each variable may hold, how a rank's entries replace inherited
 * ones, and the form of job ids. No test depends on another.
 */
#include "launcher/contract.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvo::launcher {
namespace {

RankPlace Place(int rank) {
  RankPlace place;
  place.job_id = "job.1";
  place.rank = rank;
  place.nproc = 3;
  place.root_host = "10.0.0.1";
  // port_file is set for every rank, so when rank 2's list lacks MPI_EXTRA, ContractEnvironment
  // left it out rather than found it empty.
  place.root_port = rank == 0 ? -1 : 4321;
  place.port_file = "/tmp/d/port";
  place.comnic = "10.0.0.2";
  return place;
}

TEST(Contract, RankZeroAloneIsToldThePortFile) {
  EXPECT_EQ(ContractEnvironment(Place(0)), (std::vector<EnvEntry>{{"MPI_JOBID", "job.1"},
                                                                  {"MPI_IPROC", "0"},
                                                                  {"MPI_NPROC", "3"},
                                                                  {"MPI_ROOTHOST", "10.0.0.1"},
                                                                  {"MPI_ROOTPORT", "-1"},
                                                                  {"MPI_EXTRA", "/tmp/d/port"},
                                                                  {"MPI_COMNIC", "10.0.0.2"}}));
  EXPECT_EQ(ContractEnvironment(Place(2)), (std::vector<EnvEntry>{{"MPI_JOBID", "job.1"},
                                                                  {"MPI_IPROC", "2"},
                                                                  {"MPI_NPROC", "3"},
                                                                  {"MPI_ROOTHOST", "10.0.0.1"},
                                                                  {"MPI_ROOTPORT", "4321"},
                                                                  {"MPI_COMNIC", "10.0.0.2"}}));
}

TEST(Contract, ValuesMustFitTheBuffersTheLibraryReadsThemInto) {
  const struct {
    const char *name;
    size_t longest;  // characters that still fit
  } cases[] = {{"MPI_JOBID", 99},  {"MPI_ROOTHOST", 99}, {"MPI_EXTRA", 99},
               {"MPI_COMNIC", 99}, {"MPI_NPROC", 9},     {"MPI_ROOTPORT", 9}};
  // Both sides of each limit are tried: 99 characters of MPI_JOBID pass with an empty message, 100
  // do not. The fitting MPI_IPROC in front makes sure the message names the entry at fault, not
  // just the first.
  for (const auto &c : cases) {
    EXPECT_EQ(CheckContractFits({{c.name, std::string(c.longest, '1')}}), "") << c.name;
    EXPECT_NE(CheckContractFits({{"MPI_IPROC", "1"}, {c.name, std::string(c.longest + 1, '1')}})
                  .find(c.name),
              std::string::npos)
        << c.name;
  }
}

TEST(Contract, InheritedContractVariablesGiveWayToTheRanksOwn) {
  // MPI_EXTRA must go although the rank gets no new value for it, and so must MPI_COMNIC without
  // an equals sign. MPI_EXTRAS and XMPI_JOBID only resemble contract names and stay.
  const char *base[] = {"PATH=/bin",       "MPI_EXTRA=/stale", "MPI_IPROC=9", "MPI_EXTRAS=kept",
                        "XMPI_JOBID=kept", "MPI_COMNIC",       "EMPTY=",      nullptr};
  const std::vector<std::string> env =
      RankEnvironment(base, {{"MPI_IPROC", "1"}, {"MPI_COMNIC", "h"}});
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "MPI_EXTRAS=kept", "XMPI_JOBID=kept",
                                           "EMPTY=", "MPI_IPROC=1", "MPI_COMNIC=h"}));
}

TEST(Contract, JobIdsAreFreshAndFitTheEventName) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = MakeJobId();
    // The suffix takes 9 characters, which leaves at most 90 for the id itself.
    EXPECT_LE(id.size() + std::string(".MPIEvent").size(), 99u) << id;
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789."), std::string::npos)
        << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tarvo::launcher
