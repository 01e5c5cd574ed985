// The point-to-point layer as a job of one process sees it: a started world (with the
// predefined datatypes and the send list's pool), the device up on its loopback binding
// (every message goes to the process itself). Failures raised on MPI_COMM_WORLD and
// MPI_COMM_SELF are recorded instead of ending the test. The tear-down checks that every
// request went back to its pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/device.h"
#include "mpi.h"
#include "mpi/core/block_pool.h"
#include "mpi/datatype/datatype.h"
#include "mpi/datatype/predefined.h"
#include "mpi/env/debugger.h"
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

class Pt2pt : public StartedWorld<1, 0> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    unsetenv("MPI_NPROC");
    char program[] = "prog";
    char *args[] = {program, nullptr};
    char **argv = args;
    int argc = 1, error = -1;
    MPID_Init(&argc, &argv, nullptr, &error);
    ASSERT_EQ(error, 0);
    record_failures(MPI_COMM_WORLD);
    record_failures(MPI_COMM_SELF);
    g_raised.clear();
    sends_in_use_ = MPID_SendHandle_pool->ninuse;
    recvs_in_use_ = MPID_RecvHandle_pool->ninuse;
  }

  void TearDown() override {
    EXPECT_EQ(MPID_SendHandle_pool->ninuse, sends_in_use_) << "send requests left over";
    EXPECT_EQ(MPID_RecvHandle_pool->ninuse, recvs_in_use_) << "receive requests left over";
    MPIR_Debug_support = 0;
    MPID_End();
    StartedWorld::TearDown();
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
