// "-tarvotv": every rank but 0 waits in the start-up until a debugger sets the release word.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/world.h"
#include "mpi/env/debugger.h"
#include "mpi/env/options.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

TEST(DebuggerWait, OtherRanksWaitForTheReleaseWordThenGoOn) {
  char prog[] = "prog", wait[] = "-tarvotv", after[] = "-mpiqueue";
  char *words[] = {prog, wait, after, nullptr};
  int argc = 3;
  char **argv = words;
  MPID_MyWorldRank = 2;
  std::atomic<bool> releasing{false};
  // Stands in for the debugger, which writes the word from outside the program.
  std::thread debugger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    releasing = true;
    __atomic_store_n(&MPIR_Debug_release, 1, __ATOMIC_RELAXED);
  });
  MPIR_Process_options(&argc, &argv);
  EXPECT_TRUE(releasing);
  debugger.join();
  EXPECT_EQ(MPIR_Debug_support, 1);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(MPIR_Print_queues, 1);
  MPIR_Debug_release = 0;
  MPIR_Debug_support = 0;
  MPIR_Print_queues = 0;
  MPID_MyWorldRank = 0;
}

}  // namespace
