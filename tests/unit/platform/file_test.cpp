/*
 * Covers opening an existing file for writing and the errors given when opening fails. The file is
 * made and read back with POSIX and standard streams, so the calls under test are not used to
 * check themselves.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/handle.h"
#include "platform/last_error.h"

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(File, WritesAnExistingFileInPlaceWithoutTruncating) {
  char path[] = "/tmp/tarvo_file_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);

  HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "ab", 2, &written, nullptr));
  // The count, not the terminator, decides the length, so the zero byte is written as data. This
  // write continues at offset 2, where the first one stopped.
  EXPECT_TRUE(WriteFile(file, "c\0", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(CloseHandle(file));
  // The literal is split because "\045" would be read as one octal escape. The length of 10 keeps
  // the text from ending at the zero byte.
  EXPECT_EQ(ReadAll(path), std::string("abc\0"
                                       "456789",
                                       10));
  unlink(path);
}

TEST(File, OpeningFailsWithTheWindowsReason) {
  // A missing last name and a parent that is not a directory give different errors. The last path
  // does exist, so only its disposition can be the cause.
  const struct {
    const char *path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {"/tmp/tarvo_file_test_missing_file", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"/dev/null/below", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"/dev/null", 2 /* CREATE_ALWAYS: not offered */, ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFile(c.path, GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

}  // namespace
