// MPI_Init and MPI_Finalize of the whole library, in-process. The library starts once per
// process, so every case runs in a child process of its own that has never started it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "device/device.h"
#include "device/transfer.h"
#include "device/world.h"
#include "mpi.h"
#include "mpi/attr/hbt.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/topology.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/init_state.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/debugger.h"
#include "mpi/group/group.h"
#include "mpi/pt2pt/request.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

// The child's failed assertions, on standard error for the parent to show, and its exit code.
int report_child_failures() {
  const ::testing::TestResult *result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult &part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
  }
  return result->Failed() ? 1 : 0;
}

// Runs body in a fresh child process; its failed assertions make the child exit with 1.
template <typename Body>
void in_fresh_process(Body body) {
  EXPECT_EXIT(
      {
        body();
        std::exit(report_child_failures());
      },
      ::testing::ExitedWithCode(0), "");
}

void expect_state(int state, int initialized, int finalized) {
  EXPECT_EQ(MPIR_Has_been_initialized, state);
  int flag = -1;
  EXPECT_EQ(MPI_Initialized(&flag), MPI_SUCCESS);
  EXPECT_EQ(flag, initialized);
  EXPECT_EQ(MPI_Finalized(&flag), MPI_SUCCESS);
  EXPECT_EQ(flag, finalized);
}

std::string error_text(int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  return text;
}

// Every handle below the first block's end that the start-up fills, and the pools it makes.
void expect_everything_gone() {
  for (int handle = 1; handle < 1024; ++handle)
    EXPECT_EQ(MPIR_ToPointer(handle), nullptr) << "handle " << handle;
  EXPECT_EQ(MPIR_COMM_WORLD, nullptr);
  EXPECT_EQ(MPIR_COMM_SELF, nullptr);
  EXPECT_EQ(MPIR_GROUP_EMPTY, nullptr);
  EXPECT_EQ(MPIR_Topology_keyval, 0);
  const MPID_SBHeader *pools[] = {
      MPIR_Datatype_pool, MPIR_errhandlers,   MPIR_HBT_tree_pool,   MPIR_HBT_node_pool,
      MPIR_Topology_pool, MPIR_Sendlist_pool, MPID_SendHandle_pool, MPID_RecvHandle_pool,
  };
  for (const MPID_SBHeader *pool : pools) EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(MPID_devset, nullptr);
  EXPECT_EQ(MPIR_Debug_proc_table, nullptr);
}

TEST(StartupDeathTest, InitStateRunsThroughItsThreeValues) {
  in_fresh_process([] {
    expect_state(MPIR_INIT_NOT_YET, 0, 0);
    // The clock runs before MPI_Init, in seconds.
    const double tick = MPI_Wtick(), start = MPI_Wtime();
    EXPECT_GT(tick, 0.0);
    EXPECT_LE(tick, 1e-6);
    usleep(20000);
    EXPECT_GE(MPI_Wtime() - start, 0.02);
    // Before MPI_Init there is nothing to take down.
    EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
    expect_state(MPIR_INIT_NOT_YET, 0, 0);

    std::vector<std::string> words = {"prog", "-mpiqueuex", "-tarvoksq", "x"};
    std::vector<char *> args;
    for (std::string &w : words) args.push_back(w.data());
    args.push_back(nullptr);
    int argc = 4;
    char **argv = args.data();
    ASSERT_EQ(MPI_Init(&argc, &argv), MPI_SUCCESS);
    expect_state(MPIR_INIT_RUNNING, 1, 0);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "-mpiqueuex");
    EXPECT_STREQ(argv[2], "x");
    EXPECT_EQ(argv[3], nullptr);
    EXPECT_EQ(MPIR_Debug_support, 1);

    // Rank 0's table for a debugger, of the one process of this job.
    ASSERT_NE(MPIR_Debug_proc_table, nullptr);
    EXPECT_EQ(MPIR_Debug_proc_count, 1);
    EXPECT_EQ(MPIR_Debug_phase, 1);
    EXPECT_EQ(MPIR_Debug_proc_table[0].pid, getpid());
    ASSERT_NE(MPIR_Debug_proc_table[0].host_name, nullptr);
    EXPECT_STRNE(MPIR_Debug_proc_table[0].host_name, "");
    ASSERT_NE(MPIR_Debug_proc_table[0].executable_name, nullptr);
    EXPECT_EQ(std::filesystem::path(MPIR_Debug_proc_table[0].executable_name).filename(),
              "env_startup_tests");
    EXPECT_EQ(MPIR_Debug_list_slots[8], &MPIR_Debug_list_words[8]);

    // The topology keyval took the first ordinary handle; the groups and hidden
    // communicators of WORLD and SELF the next four.
    EXPECT_EQ(MPIR_Topology_keyval, 128);
    int keyval = 0;
    ASSERT_EQ(MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &keyval, nullptr),
              MPI_SUCCESS);
    EXPECT_EQ(keyval, 133);
    EXPECT_EQ(MPI_Keyval_free(&keyval), MPI_SUCCESS);

    // A second start-up is refused, and the library goes on.
    ASSERT_EQ(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN), MPI_SUCCESS);
    const int code = MPI_Init(nullptr, nullptr);
    EXPECT_EQ(code, MPIR_ERR_INIT_TWICE);
    EXPECT_EQ(error_text(code), "Cannot call MPI_INIT more than once");
    expect_state(MPIR_INIT_RUNNING, 1, 0);

    EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
    expect_state(MPIR_INIT_FINALIZED, 1, 1);
    expect_everything_gone();
    EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
    expect_state(MPIR_INIT_FINALIZED, 1, 1);

    // No handler is left to report to: the failure is printed and returned.
    OutputCapture err(2);
    EXPECT_EQ(MPI_Init(nullptr, nullptr), MPIR_ERR_INIT_TWICE);
    EXPECT_EQ(err.finish(),
              "Fatal error; unknown error handler\n"
              "May be MPI call before MPI_INIT.  Error message is MPI_INIT and code is 463\n");
    expect_state(MPIR_INIT_FINALIZED, 1, 1);
  });
}

TEST(StartupDeathTest, SecondInitUnderTheFatalHandlerEndsTheProcess) {
  EXPECT_EXIT(
      {
        MPI_Init(nullptr, nullptr);
        MPI_Init(nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "^0 - MPI_INIT : Cannot call MPI_INIT more than once\n"
      "\\[0\\]  Aborting program !\n\\[0\\] Aborting program!\n$");
}

TEST(StartupDeathTest, NoArgumentsAreAccepted) {
  const struct {
    bool argc, argv, vector;
  } cases[] = {
      {false, false, false},
      {true, false, false},
      {false, true, true},
      {true, true, false},  // argv points at a null vector
  };
  for (const auto &c : cases) {
    in_fresh_process([c] {
      int argc = 0;
      char **vector = nullptr;
      char *words[] = {nullptr};
      if (c.vector) vector = words;
      char ***argv = c.argv ? &vector : nullptr;
      ASSERT_EQ(MPI_Init(c.argc ? &argc : nullptr, argv), MPI_SUCCESS);
      EXPECT_EQ(argc, 0);
      int size = 0;
      EXPECT_EQ(MPI_Comm_size(MPI_COMM_WORLD, &size), MPI_SUCCESS);
      EXPECT_EQ(size, MPID_WorldSize);
      EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
    });
  }
}

TEST(StartupDeathTest, QueueOptionDumpsTheQueuesAtFinalize) {
  in_fresh_process([] {
    char prog[] = "prog", queue[] = "-mpiqueue";
    char *words[] = {prog, queue, nullptr};
    int argc = 2;
    char **argv = words;
    ASSERT_EQ(MPI_Init(&argc, &argv), MPI_SUCCESS);
    EXPECT_EQ(argc, 1);
    // A message to itself that nothing receives waits in the unexpected queue.
    int value = 9;
    int error = -1;
    MPID_SendContig(MPIR_COMM_WORLD, &value, sizeof value, 0, 7, 0, 0, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(MPID_DeviceCheck(1), 1);
    OutputCapture out(1);
    EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
    EXPECT_EQ(out.finish(), "[0] Unexpected queue:\n[0] context_id = 0, tag = 7, src = 0\n");
  });
}

TEST(MpiAbortDeathTest, AbortOnWorldPrintsBothLinesAndEndsWithOne) {
  EXPECT_EXIT(
      {
        MPI_Init(nullptr, nullptr);
        MPI_Abort(MPI_COMM_WORLD, 3);
      },
      ::testing::ExitedWithCode(1),
      "^\\[0\\] MPI Abort by user Aborting program !\n\\[0\\] Aborting program!\n$");
}

TEST(MpiAbortDeathTest, AbortOnNoCommunicatorReturnsTheCheckFailure) {
  in_fresh_process([] {
    ASSERT_EQ(MPI_Init(nullptr, nullptr), MPI_SUCCESS);
    ASSERT_EQ(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN), MPI_SUCCESS);
    EXPECT_EQ(MPI_Abort(MPI_COMM_NULL, 3), MPIR_ERR_COMM_NULL);
    int error_class = -1;
    MPI_Error_class(MPI_Abort(MPI_GROUP_EMPTY, 3), &error_class);
    EXPECT_EQ(error_class, MPI_ERR_COMM);
    EXPECT_EQ(MPI_Finalize(), MPI_SUCCESS);
  });
}

}  // namespace
