/*
 * Pins down the record through which a port number is handed over, and the life of the file that
 * carries it. A record is decimal digits, a newline and a NUL byte; a proper beginning of one
 * counts as incomplete, not invalid, so a reader can look again while the writer is still at work.
 * The file is then followed from its creation, through a record written by someone else, to its
 * removal.
 */
#include "launcher/port_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace tarvo::launcher {
namespace {

using namespace std::string_view_literals;

TEST(PortFile, OnlyAWholeRecordGivesThePort) {
  // "12" may still grow into a valid record, while "123456" already has more digits than 65535 and
  // is refused before its newline. The sv suffix keeps the NUL bytes inside the literals.
  const struct {
    std::string_view bytes;
    PortReading::State state;
    int port;
  } cases[] = {
      {""sv, PortReading::kIncomplete, 0},
      {"12"sv, PortReading::kIncomplete, 0},
      {"1234\n"sv, PortReading::kIncomplete, 0},
      {"1234\n\0"sv, PortReading::kComplete, 1234},
      {"1\n\0"sv, PortReading::kComplete, 1},
      {"65535\n\0"sv, PortReading::kComplete, 65535},
      {"1234\n\0stale bytes"sv, PortReading::kComplete, 1234},
      {"abc"sv, PortReading::kInvalid, 0},
      {"\n\0"sv, PortReading::kInvalid, 0},
      {"-5\n\0"sv, PortReading::kInvalid, 0},
      {"12a"sv, PortReading::kInvalid, 0},
      {"1234\r\n\0"sv, PortReading::kInvalid, 0},
      {"1234\nX"sv, PortReading::kInvalid, 0},
      {"1234\0"sv, PortReading::kInvalid, 0},
      {"0\n\0"sv, PortReading::kInvalid, 0},
      {"65536\n\0"sv, PortReading::kInvalid, 0},
      {"123456"sv, PortReading::kInvalid, 0},
  };
  for (const auto &c : cases) {
    const PortReading reading = ParsePortRecord(c.bytes);
    EXPECT_EQ(reading.state, c.state) << "\"" << c.bytes << "\"";
    EXPECT_EQ(reading.port, c.port) << "\"" << c.bytes << "\"";
    EXPECT_EQ(reading.problem.empty(), c.state != PortReading::kInvalid) << "\"" << c.bytes << "\"";
  }
}

TEST(PortFile, IsAnEmptyFileBelowTmpdirUntilItGoes) {
  const char *tmpdir = std::getenv("TMPDIR");
  // Copied because setenv below may invalidate the pointer that getenv returned.
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  char dir[] = "/tmp/port_file_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);
  std::string path;
  {
    PortFile file;
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    path = file.path();
    EXPECT_EQ(path.rfind(std::string(dir) + "/", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(file.Read().state, PortReading::kIncomplete);

    // The temporary stream is closed at the end of this statement, so the record is in the file
    // before Read looks.
    std::ofstream(path, std::ios::binary) << "4321\n" << '\0';
    const PortReading reading = file.Read();
    EXPECT_EQ(reading.state, PortReading::kComplete);
    EXPECT_EQ(reading.port, 4321);
  }
  struct stat info {};
  EXPECT_NE(stat(path.c_str(), &info), 0) << path << " is left behind";
  if (saved.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
  // rmdir succeeds only on an empty directory, so it also notices a file left under another name.
  EXPECT_EQ(rmdir(dir), 0) << "the port file's directory is left behind";
}

}  // namespace
}  // namespace tarvo::launcher
