// The point-to-point layer as a job of one process sees it: the device up on the TCP
// transport of a job of one process (every message goes to the process itself) and, for each
// test, a started world. Failures raised on MPI_COMM_WORLD and MPI_COMM_SELF are recorded
// instead of ending the test. The tear-down checks that no message was left and every
// request went back to its pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/block_pool.h"
#include "device/device.h"
#include "device/queue.h"
#include "device/transport_port.h"
#include "mpi.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/request.h"
#include "mpi/pt2pt/sendlist.h"
#include "support/started_world.h"

// Message lengths that take each of the device's protocols.
constexpr int kShort = 100;
constexpr int kEager = 20000;
constexpr int kRendezvous = 300000;

// Bytes 0, 1, 2, ... from `seed` on, so that a shifted or mixed copy shows.
inline std::vector<unsigned char> pattern(int length, int seed = 0) {
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i + seed) * 7 + i / 251);
  return bytes;
}

// The transport starts once in a process, as in a program: the device comes up before the
// first test and ends after the last.
class DeviceUp : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char *name : {"MPI_JOBID", "MPI_IPROC", "MPI_NPROC", "MPI_ROOTHOST", "MPI_ROOTPORT",
                             "MPI_EXTRA", "MPI_COMNIC"})
      unsetenv(name);
    char program[] = "prog";
    char *args[] = {program, nullptr};
    char **argv = args;
    int argc = 1, error = -1;
    MPIR_Device_hooks_install();
    MPID_Init(&argc, &argv, nullptr, &error);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override { MPID_End(); }
};

inline ::testing::Environment *const g_device_up =
    ::testing::AddGlobalTestEnvironment(new DeviceUp);

class Pt2pt : public StartedWorld<1, 0> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures(MPI_COMM_WORLD);
    record_failures(MPI_COMM_SELF);
    g_raised.clear();
    sends_in_use_ = MPID_SendHandle_pool->ninuse;
    recvs_in_use_ = MPID_RecvHandle_pool->ninuse;
  }

  void TearDown() override {
    EXPECT_FALSE(MPID_transport->probe(0)) << "a packet left unread";
    EXPECT_EQ(MPID_recvs.unexpected.first, nullptr) << "a message left unreceived";
    EXPECT_EQ(MPID_SendHandle_pool->ninuse, sends_in_use_) << "send requests left over";
    EXPECT_EQ(MPID_RecvHandle_pool->ninuse, recvs_in_use_) << "receive requests left over";
    MPIR_Debug_support = 0;
    StartedWorld::TearDown();
  }

  // Runs the progress step until no packet waits.
  static void drain() {
    while (MPID_Progress(0) != -1) {
    }
  }

  // The one failure recorded since the last call: its class, routine and communicator.
  void expect_raised(int error_class, const char *routine, MPI_Comm comm) {
    ASSERT_EQ(g_raised.size(), 1u) << "expected one report of " << routine;
    int got_class = -1;
    MPI_Error_class(g_raised[0].code, &got_class);
    EXPECT_EQ(got_class, error_class) << routine;
    EXPECT_EQ(g_raised[0].routine, routine);
    EXPECT_EQ(g_raised[0].comm, comm) << routine;
    g_raised.clear();
  }

 private:
  int sends_in_use_ = 0;
  int recvs_in_use_ = 0;
};
