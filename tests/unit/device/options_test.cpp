/*
 * These tests check how device options are taken out of argv, how a rank is put into output file
 * names, what the debug and trace files then contain, and how gaps in argv are closed. Option
 * parsing reports through global flags and file pointers, so the tests reset those globals around
 * their use of it. Parsing also edits the argument count and pointer array in place, which is why
 * each test builds a writable argv ending in null.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/output_name.h"
#include "device/world.h"
#include "platform/argv_compact.h"

namespace {

// Gathers the option globals so that one comparison also catches a flag that changed when it
// should not have. The tables initialise it by position, so the field order matters.
struct Flags {
  int debug, flow, msg, queue, pkt_size;
  bool operator==(const Flags &) const = default;
};

Flags flags_now() {
  return {MPID_DebugFlag, MPID_FlowDebugFlag, MPID_MsgDebugFlag, MPID_QueueDumpFlag, MPID_PktSize};
}

// A packet size of -1 stands for no size given. The file pointers are only dropped, not closed, so
// an open file must be closed before this call.
void reset_flags() {
  MPID_DebugFlag = MPID_FlowDebugFlag = MPID_MsgDebugFlag = MPID_QueueDumpFlag = 0;
  MPID_PktSize = -1;
  MPID_DEBUG_FILE = MPID_TRACE_FILE = nullptr;
}

// Each case gives argv before and after, the resulting flags and the exact text printed. Setting a
// flag and leaving argv are separate matters: in the first case "queue" and "-mpidbflow" both take
// effect yet stay, and only "-mpidb" goes. By contrast, "-mpipktsize 4000" loses both entries.
TEST(DeviceOptions, TakeTheirEntriesOutOfArgv) {
  const Flags none{0, 0, 0, 0, -1};
  const struct {
    std::vector<std::string> in, out;
    Flags flags;
    const char *printed;
  } cases[] = {
      {{"prog", "-mpidb", "queue", "-mpidbflow", "mine"},
       {"prog", "queue", "-mpidbflow", "mine"},
       {0, 1, 0, 1, -1},
       ""},
      {{"prog", "-tarvodebug", "x", "-chmemdebug", "-tarvomsg"},
       {"prog", "x"},
       {1, 0, 1, 0, -1},
       ""},
      {{"prog", "-mpipktsize", "4000", "a"}, {"prog", "a"}, {0, 0, 0, 0, 4000}, ""},
      {{"prog", "-unknown", "-MPIDB", "queue"}, {"prog", "-unknown", "-MPIDB", "queue"}, none, ""},
      // Values missing at the end: the message, nothing read beyond argv.
      {{"prog", "-mpipktsize"}, {"prog"}, none, "Missing argument for -mpipktsize\n"},
      {{"prog", "-mpidbfile"}, {"prog"}, {1, 0, 0, 0, -1}, "Missing filename for -mpdbfile\n"},
      {{"prog", "-mpitrace"}, {"prog"}, none, "Missing filename for -mpitrace\n"},
      {{"prog", "-mpidb"}, {"prog"}, none, "Missing argument for -mpidb\n"},
      {{"prog", "-mpidb", "rank"}, {"prog"}, none, ""},
      // Sub-options: kept or taken as the table says; their names are printed, never formats.
      {{"prog", "-mpidb", "mem", "-mpidb", "memall"},
       {"prog", "mem", "memall"},
       none,
       "-mpidb mem not available\n-mpidb mem not available\n"},
      {{"prog", "-mpidb", "memdump", "-mpidb", "-memdump"},
       {"prog", "memdump", "-memdump"},
       none,
       "-mpidb memdump not available\n"},
      {{"prog", "-mpidb", "reffile", "-mpidb", "trace"},
       {"prog", "reffile"},
       none,
       "-mpidb ref not available\nTrace debugging is not enabled\n"},
      {{"prog", "-mpidb", "%s%n%x"}, {"prog", "%s%n%x"}, none, "%s%n%x is unknown -mpidb option\n"},
      {{"prog", "-mpidb", "rank", "5", "-mpidb", "ptr", "left"}, {"prog", "left"}, none, ""},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const auto &a : c.in) shown += a + " ";
    SCOPED_TRACE(shown);
    // Flags are global, so without this a case would inherit those set by the one before.
    reset_flags();
    // The argv pointers refer to the characters of these strings, so the copy must outlive the
    // parse and must not be resized after the pointers are taken.
    std::vector<std::string> storage = c.in;
    std::vector<char *> argv;
    for (auto &a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null, as in main().
    int argc = static_cast<int>(c.in.size());
    char **args = argv.data();
    OutputCapture out(1);
    MPID_ProcessArgs(&argc, &args);
    EXPECT_EQ(out.finish(), c.printed);
    // This has to stop the test on a mismatch, because the loop below indexes the expected list by
    // argc.
    ASSERT_EQ(argc, static_cast<int>(c.out.size()));
    for (int i = 0; i < argc; ++i) EXPECT_STREQ(args[i], c.out[i].c_str()) << i;
    // The shortened argv must still end in null right after its last entry.
    EXPECT_EQ(args[argc], nullptr);
    EXPECT_TRUE(flags_now() == c.flags);
  }
  reset_flags();
}

// The name is plain text in which the first "%d" becomes the rank. "%%" is no escape: in "%%d" the
// first percent sign is copied and the remaining "%d" becomes 3, giving "%3".
TEST(DeviceOptions, OutputNamesReplaceOnlyOneRankAndInterpretNothingElse) {
  const struct {
    const char *name;
    int rank;
    const char *expanded;
  } cases[] = {
      {"dbg%d.log", 2, "dbg2.log"},
      {"plain", 2, "plain"},
      {"a%d%d", 5, "a5%d"},
      {"%s%n%x%p", 3, "%s%n%x%p"},
      {"%%d", 3, "%3"},
      {"%d", -1, "-1"},
      {"%", 0, "%"},
  };
  char out[1024];
  for (const auto &c : cases) {
    MPID_Expand_output_name(c.name, c.rank, out, sizeof out);
    EXPECT_STREQ(out, c.expanded) << c.name;
  }
  // The name is far longer than the 1024-byte buffer, so 1023 characters and the terminator fit
  // and the "%d" at its end is never reached.
  const std::string long_name(3000, 'x');
  MPID_Expand_output_name((long_name + "%d").c_str(), 7, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(1023, 'x'));
}

TEST(DeviceOptions, DebugAndTraceFilesAreNamedPerRank) {
  // mkdtemp() writes the unique name over the X characters, so this must be a writable array, not
  // a pointer to a literal.
  char dir[] = "/tmp/tarvo-device-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The "%n" must reach the file name unchanged, which shows that the name is not used as a
  // format.
  const std::string debug = std::string(dir) + "/dbg%d-%n.log";
  const std::string trace = std::string(dir) + "/trace%d";
  // The rank must be set before the options are parsed, since it becomes part of both file names.
  MPID_MyWorldRank = 2;
  std::vector<std::string> storage = {"prog", "-mpidbfile", debug, "-mpitrace", trace, "own"};
  std::vector<char *> argv;
  for (auto &a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = 6;
  char **args = argv.data();
  MPID_ProcessArgs(&argc, &args);
  // Both options go together with their file names, so six entries become two.
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(args[1], "own");
  EXPECT_EQ(MPID_DebugFlag, 1);
  MPID_Debug_line("hello", "file.cpp", 12);
  MPID_Trace_event("BSendControl", 3, "file.cpp", 13);
  // Closing flushes the buffered lines; they might not be on disk yet when the files are read back
  // below.
  std::fclose(MPID_DEBUG_FILE);
  std::fclose(MPID_TRACE_FILE);
  // Clears the pointers to the closed files and the debug flag, so later tests do not write
  // through them.
  reset_flags();
  MPID_MyWorldRank = 0;

  // A file that cannot be opened reads as empty, so the comparison fails with a clear message.
  auto read = [](const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
      for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
      std::fclose(f);
    }
    return text;
  };
  const std::string debug_file = std::string(dir) + "/dbg2-%n.log";
  const std::string trace_file = std::string(dir) + "/trace2";
  EXPECT_EQ(read(debug_file), "[2]hello (file.cpp:12)\n");
  EXPECT_EQ(read(trace_file), "[2]         BSendControl on    3 at file.cpp:13\n");
  // rmdir() removes only an empty directory, so both files go first.
  std::remove(debug_file.c_str());
  std::remove(trace_file.c_str());
  rmdir(dir);
}

TEST(ArgvCompact, ClosesTheGapsAndEndsWithNull) {
  char a[] = "a", b[] = "b", c[] = "c";
  char *argv[] = {a, nullptr, b, nullptr, nullptr, c, a};
  // The count covers six of the seven entries. The last lies outside it and shows whether
  // compaction writes too far: a, b and c move to slots 0 to 2, null goes to slot 3, and slot 6
  // must keep its value.
  int argc = 6;
  tarvo::platform::CompactArgv(&argc, argv);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argv[0], a);
  EXPECT_EQ(argv[1], b);
  EXPECT_EQ(argv[2], c);
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_EQ(argv[6], a) << "nothing beyond the old count is touched";
}

}  // namespace
