/*
 * Checks how the state root and the local host name follow from the environment, how a host name
 * becomes a directory below that root, and how names, paths and text fields are encoded. The
 * ResolveHost tests run in the HostStateTest fixture with its temporary root; the two environment
 * tests set their variables themselves through ScopedEnv. The remaining tests are pure text
 * conversions that touch no files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "host_state_fixture.h"
#include "platform/host_state.h"
#include "platform/last_error.h"

namespace fs = std::filesystem;
using namespace tarvo::platform;

TEST(HostStateRoot, FollowsTheEnvironmentInOrder) {
  // The first usable variable wins. An empty TARVO_ROOT counts as unset. A relative one is taken
  // from the current directory, while a relative XDG_STATE_HOME is passed over in favour of HOME.
  const struct {
    const char *tarvo_root, *xdg_state_home, *home;
    fs::path expected;
  } cases[] = {
      {"/srv/tarvo", "/xdg", "/home/u", "/srv/tarvo"},
      {nullptr, "/xdg", "/home/u", "/xdg/tarvo"},
      {"", "/xdg", "/home/u", "/xdg/tarvo"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.local/state/tarvo"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/state/tarvo"},
      {"rel/root", nullptr, "/home/u", fs::current_path() / "rel/root"},
  };
  for (const auto &c : cases) {
    ScopedEnv root("TARVO_ROOT", c.tarvo_root), xdg("XDG_STATE_HOME", c.xdg_state_home),
        home("HOME", c.home);
    EXPECT_EQ(HostStateRoot(), c.expected) << (c.tarvo_root ? c.tarvo_root : "(unset)");
  }
}

TEST(LocalHostName, IsTarvoHostElseTheSystemName) {
  char system_name[HOST_NAME_MAX + 1] = {};
  // One byte is held back because gethostname need not terminate a name it cuts short; the zeroed
  // array then still ends in NUL.
  ASSERT_EQ(gethostname(system_name, sizeof system_name - 1), 0);
  ScopedEnv host("TARVO_HOST", "node7");
  EXPECT_EQ(LocalHostName(), "node7");
  host.Set(nullptr);
  EXPECT_EQ(LocalHostName(), system_name);
}

using ResolveHostTest = HostStateTest;

TEST_F(ResolveHostTest, LocalHostIsMadeOnDemandOthersMustExist) {
  HostDirectory host;
  for (const char *local : {static_cast<const char *>(nullptr), "", "\\\\testhost", "TESTHOST"}) {
    ASSERT_EQ(ResolveHost(local, &host), ERROR_SUCCESS) << (local ? local : "(null)");
    EXPECT_EQ(host.dir, HostDir());
  }
  EXPECT_TRUE(fs::is_directory(HostDir()));

  // Asked before AddHost: a failed lookup must not make the directory, or a mistyped host would
  // exist from then on.
  EXPECT_EQ(ResolveHost("\\\\nodeb", &host), ERROR_BAD_NETPATH);
  EXPECT_FALSE(fs::exists(HostDir("nodeb")));
  AddHost("nodeb");
  for (const char *remote : {"\\\\nodeb", "\\\\NodeB", "nodeb"}) {
    ASSERT_EQ(ResolveHost(remote, &host), ERROR_SUCCESS) << remote;
    EXPECT_EQ(host.dir, HostDir("nodeb"));
  }
}

TEST_F(ResolveHostTest, RefusesNamesThatAreNoHostNames) {
  AddHost("nodeb");
  const char *bad[] = {"\\\\",    "\\\\.",   "\\\\..",  "\\\\..\\nodeb", "\\\\../nodeb", "\\\\a/b",
                       "\\nodeb", "\\\\a:b", "\\\\a*b", "\\\\a\nb",      "..",           "/etc"};
  for (const char *name : bad) {
    HostDirectory host;
    EXPECT_EQ(ResolveHost(name, &host), ERROR_INVALID_NAME) << name;
  }
  // The name from the environment is checked like an argument. Joined unchecked, hosts/../escape
  // would land at escape directly below the root, where the last line looks.
  ScopedEnv host_env("TARVO_HOST", "../escape");
  HostDirectory host;
  EXPECT_EQ(ResolveHost(nullptr, &host), ERROR_INVALID_NAME);
  EXPECT_FALSE(fs::exists(root() / "escape"));
}

TEST(MapName, FoldsCaseAndEscapesEverythingThatCouldLeaveADirectory) {
  // The percent sign is escaped too, so unmapping stays unambiguous. Case is lost for good, which
  // is why UnmapName is compared with the folded name.
  const struct {
    const char *name, *entry;
  } cases[] = {
      {"SOFTWARE", "software"},
      {"CurrentControlSet", "currentcontrolset"},
      {"Job Number", "job number"},
      {"", ""},
      {"..", "%2E%2E"},
      {".value", "%2Evalue"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"100%", "100%25"},
      {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MapName(c.name), c.entry) << c.name;
    EXPECT_EQ(UnmapName(c.entry), FoldCase(c.name)) << c.entry;
  }
}

TEST(SplitWindowsPath, SplitsAtBackslashesAndRefusesEmptyAndDotNames) {
  std::vector<std::string> names;
  ASSERT_EQ(SplitWindowsPath("SYSTEM\\CurrentControlSet\\Services", &names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"SYSTEM", "CurrentControlSet", "Services"}));
  // An empty path is valid and clears the names left by the call before.
  ASSERT_EQ(SplitWindowsPath("", &names), ERROR_SUCCESS);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(SplitWindowsPath("a b/c.d", &names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"a b/c.d"}));

  for (const char *bad : {"\\SOFTWARE", "SOFTWARE\\", "a\\\\b", "..", ".", "a\\..\\b", "a\\."}) {
    EXPECT_EQ(SplitWindowsPath(bad, &names), ERROR_BAD_PATHNAME) << bad;
  }
}

TEST(EscapeField, KeepsPercentSignsAndRoundTripsSeparators) {
  EXPECT_EQ(EscapeField("CreateFile failed: C:\\100%\\%s.txt\n"),
            "CreateFile failed: C:\\\\100%\\\\%s.txt\\n");
  // The fourth text starts with a backslash and the letter n, which must not come back as a
  // newline.
  const char *texts[] = {"", "%d %s %%", "a\tb\nc\r\nd\\", "\\n is not a newline", "\\\\\\"};
  for (const char *text : texts) {
    std::string field = EscapeField(text), back;
    EXPECT_EQ(field.find_first_of("\t\n\r"), std::string::npos) << text;
    ASSERT_TRUE(UnescapeField(field, &back)) << field;
    EXPECT_EQ(back, text);
  }
  std::string text;
  EXPECT_FALSE(UnescapeField("trailing\\", &text));
  EXPECT_FALSE(UnescapeField("\\x41", &text));
}
