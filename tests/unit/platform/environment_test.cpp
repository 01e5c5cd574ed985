/*
 * Compares the Win32-style environment, computer name, module path and process id calls with what
 * POSIX reports. Most of the checks turn on the caller's buffer: what is returned, what is left in
 * the buffer and which last error is set, both when the result fits and when it does not.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/last_error.h"

namespace {

TEST(Environment, VariablesFollowTheBufferRule) {
  setenv("TARVO_TEST_VALUE", "abcd", 1);
  setenv("TARVO_TEST_EMPTY", "", 1);
  unsetenv("TARVO_TEST_UNSET");
  const struct {
    const char *name;
    DWORD size, result, error;
    const char *text;
  } cases[] = {
      {"TARVO_TEST_VALUE", 10, 4, ERROR_SUCCESS, "abcd"},
      {"TARVO_TEST_VALUE", 5, 4, ERROR_SUCCESS, "abcd"},  // just fits with its terminator
      {"TARVO_TEST_VALUE", 4, 5, ERROR_SUCCESS, ""},      // needs 5: taken as empty
      {"TARVO_TEST_EMPTY", 10, 0, ERROR_SUCCESS, ""},
      {"TARVO_TEST_UNSET", 10, 0, ERROR_ENVVAR_NOT_FOUND, "guard"},
  };
  for (const auto &c : cases) {
    // The preset text shows whether the call wrote to the buffer: an unset variable must leave
    // "guard" standing, while an empty one must overwrite it.
    char buffer[16] = "guard";
    // An unrelated code is planted so that the ERROR_SUCCESS rows pass only if the call itself
    // resets the last error.
    SetLastError(12345);
    EXPECT_EQ(GetEnvironmentVariable(c.name, buffer, c.size), c.result) << c.name << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name << c.size;
  }
}

TEST(Environment, ComputerNameIsTheShortHostName) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string expected(host, std::strcspn(host, "."));
  char name[256];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerName(name, &size));
  EXPECT_EQ(std::string(name), expected);
  EXPECT_EQ(size, expected.size());

  // One byte has no room for a name and its terminator. On failure the size counts the terminator,
  // on success it does not.
  char small[1];
  size = sizeof small;
  EXPECT_FALSE(GetComputerName(small, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, expected.size() + 1);
}

TEST(Environment, ModuleFileNameAndProcessId) {
  char path[4096];
  DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(std::string(path).substr(std::string(path).rfind('/') + 1), "platform_tests");
  EXPECT_EQ(std::strlen(path), length);

  // Eight bytes take the first 7 characters and a terminator, and the result is then the buffer
  // size, not the path length.
  char cut[8];
  EXPECT_EQ(GetModuleFileName(nullptr, cut, sizeof cut), sizeof cut);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(cut), std::string(path, 7));

  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
