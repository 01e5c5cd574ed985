// The library's binding to the TCP transport, in a job of one process that was not launched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "device/abort.h"
#include "device/device.h"
#include "device/protocols.h"
#include "device/transfer.h"
#include "device/world.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/request.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "world.h"

namespace {

// Starts the device on the real transport for each test and takes it down again afterwards.
class TcpBinding : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Variables left from a launched job would describe that job's processes. Without them the
    // device starts as a job of one, which the size check below confirms.
    for (const char *name : {"MPI_JOBID", "MPI_IPROC", "MPI_NPROC", "MPI_ROOTHOST", "MPI_ROOTPORT",
                             "MPI_EXTRA", "MPI_COMNIC"})
      unsetenv(name);
    // Arrays rather than literals, because argv's strings must be writable. MPID_Init shortens the
    // list in place, from 3 words to 2.
    char program[] = "prog", verbose[] = "-nt_tcp_verbose", own[] = "own";
    char *args[] = {program, verbose, own, nullptr};
    char **argv = args;
    int argc = 3, error = -1;
    // The hooks go in before the device starts.
    MPIR_Device_hooks_install();
    MPID_Init(&argc, &argv, nullptr, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(argc, 2) << "the transport's option is taken out";
    EXPECT_STREQ(argv[1], "own");
    EXPECT_EQ(MPID_WorldSize, 1);
  }
  void TearDown() override {
    // The device set is null when the device is not running, for instance after a failed start,
    // and then there is nothing to end.
    if (MPID_devset != nullptr) MPID_End();
    // The verbose option given in SetUp is kept in a global and would otherwise stay on for later
    // tests.
    g_bVerbose = false;
    WorldTest::TearDown();
  }
};

// The lengths cover an empty message, a short one, eager data and a rendezvous, each with the
// receive posted before and after the send.
TEST_F(TcpBinding, EveryProtocolReachesTheProcessItself) {
  for (int len : {0, 1000, 60000, 300000}) {
    for (bool receive_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << len << (receive_first ? " receive first" : " send first"));
      // The extra byte is a guard behind the message; it must still be 0xEE at the end.
      std::vector<unsigned char> data(static_cast<size_t>(len)), buffer(data.size() + 1, 0xEE);
      for (int i = 0; i < len; ++i) data[i] = static_cast<unsigned char>(i * 13);
      MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_RECV);
      MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
      int error = 0;
      auto post = [&] { MPID_IrecvContig(nullptr, buffer.data(), len, 0, 8, 3, rhandle, &error); };
      if (receive_first) post();
      // One process plays both sides, so the send has to return before its receive exists;
      // otherwise the "send first" rounds could never post it.
      MPID_IsendContig(nullptr, data.data(), len, 0, 8, 3, 0, shandle, &error);
      EXPECT_EQ(error, 0);
      if (!receive_first) post();
      MPI_Status status{};
      EXPECT_EQ(MPID_RecvComplete(rhandle, &status, &error), 0);
      MPID_SendComplete(shandle, &error);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(status.count, len);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
      EXPECT_EQ(buffer[len], 0xEE);
      MPI_Request r = &rhandle->hdr, s = &shandle->hdr;
      MPIR_Request_release(&r);
      MPIR_Request_release(&s);
    }
  }
  // Checked after all rounds, so a send left pending by any of them shows here.
  EXPECT_EQ(MPID_n_pending, 0);
}

using TcpBindingDeathTest = TcpBinding;

TEST_F(TcpBindingDeathTest, TheAbortLineAndExitCodeOne) {
  // In this style the child runs the test binary again from the start instead of carrying on from
  // a fork, which matters when the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is 1 although 3 is passed. Of the two lines, the second repeats the message
  // alone.
  EXPECT_EXIT(MPID_Abort(nullptr, 3, "MPI internal", "Bad thing"), testing::ExitedWithCode(1),
              "^\\[0\\] MPI internal Aborting program Bad thing\n\\[0\\] Bad thing\n$");
  // Null texts are accepted: the user part becomes empty, which leaves two spaces, and the message
  // falls back to a default.
  EXPECT_EXIT(MPID_Abort(nullptr, 0, nullptr, nullptr), testing::ExitedWithCode(1),
              "^\\[0\\]  Aborting program !\n\\[0\\] Aborting program!\n$");
}

}  // namespace
