// The library's command-line options: which arguments leave argv, what each one switches on,
// and the version banner.
#include "mpi/env/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "device/world.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

// An argument vector the way main receives one: words, then a null entry.
struct Args {
  // Fills words_ before taking pointers into it, and never resizes it afterwards, so the pointers
  // stay good. argc leaves the closing null out of the count: two words give argc 2 and three
  // pointers.
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string &w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
    argc = static_cast<int>(words_.size());
    argv = pointers_.data();
  }
  // Reads argc and argv as the call under test left them, and also checks that the null entry
  // moved down to the new end.
  std::vector<std::string> left() const {
    std::vector<std::string> result(argv, argv + argc);
    EXPECT_EQ(argv[argc], nullptr);
    return result;
  }
  int argc;
  char **argv;

 private:
  std::vector<std::string> words_;
  std::vector<char *> pointers_;
};

class LibraryOptions : public ::testing::Test {
 protected:
  // The switches and the world rank are globals of the process, so they are cleared on both sides
  // of a test.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    MPIR_Print_queues = 0;
    MPIR_Debug_support = 0;
    MPID_MyWorldRank = 0;
  }
};

TEST_F(LibraryOptions, TakesItsOwnWordsOutAndLeavesTheRest) {
  const struct {
    std::vector<std::string> given, left;
    int queues, support;
  } cases[] = {
      {{"prog", "-mpiqueue", "x", "-tarvoksq", "y"}, {"prog", "x", "y"}, 1, 1},
      {{"prog", "-mpiqueuex", "-tarvoks", "--tarvoksq", "-MPIQUEUE"},
       {"prog", "-mpiqueuex", "-tarvoks", "--tarvoksq", "-MPIQUEUE"},
       0,
       0},
      {{"-mpiqueue", "-tarvoksq"}, {"-mpiqueue"}, 0, 1},  // argv[0] is the program
      {{"prog", "-tarvoksq", "-tarvoksq"}, {"prog"}, 0, 1},
      {{"prog", "-tarvotv"}, {"prog"}, 0, 1},  // rank 0 does not wait
      {{"prog"}, {"prog"}, 0, 0},
      {{}, {}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    // The first row turns both switches on and the second expects both off, so a row must not
    // inherit the state of the one before.
    reset();
    Args args(c.given);
    MPIR_Process_options(&args.argc, &args.argv);
    EXPECT_EQ(args.left(), c.left);
    EXPECT_EQ(MPIR_Print_queues, c.queues);
    EXPECT_EQ(MPIR_Debug_support, c.support);
  }
}

TEST_F(LibraryOptions, NullEntriesAreSkippedAndClosedUp) {
  Args args({"prog", "a", "-mpiqueue", "b"});
  // Only the pointer goes; argc still counts the entry. The call then has to close up two gaps,
  // the null and the option, taking argc from 4 to 2.
  args.argv[1] = nullptr;
  MPIR_Process_options(&args.argc, &args.argv);
  EXPECT_EQ(args.left(), (std::vector<std::string>{"prog", "b"}));
  EXPECT_EQ(MPIR_Print_queues, 1);
}

// Covers a null vector, a null pointer to the vector and a null count. The count stays 3 although
// there is nothing to walk.
TEST_F(LibraryOptions, NoVectorIsLeftAlone) {
  int argc = 3;
  char **none = nullptr;
  MPIR_Process_options(&argc, &none);
  MPIR_Process_options(&argc, nullptr);
  MPIR_Process_options(nullptr, &none);
  EXPECT_EQ(argc, 3);
}

TEST_F(LibraryOptions, VersionPrintsTheBannerAndTheConfiguration) {
  Args args({"prog", "-mpiversion", "after"});
  // Opened before the call and collected right after it, so the text compared is what option
  // processing itself printed.
  OutputCapture out(1);
  MPIR_Process_options(&args.argc, &args.argv);
  const std::string printed = out.finish();
  EXPECT_EQ(args.left(), (std::vector<std::string>{"prog", "after"}));
  EXPECT_EQ(printed,
            "TARVO 1.0.0 of December 2026., ADI version 2.00 - transport ch_nt_tcp\n"
            "Configured with (no configure options under NT)\n");
}

}  // namespace
