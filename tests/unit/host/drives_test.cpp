// Windows paths of the hosts' drives and the process-wide current directory.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/drives.h"
#include "host/host_list.h"
#include "host/scaled_time.h"
#include "platform/host_state_fixture.h"
#include "platform/last_error.h"

namespace {

namespace fs = std::filesystem;
namespace th = tarvo::host;
namespace tp = tarvo::platform;

class DrivesTest : public HostStateTest {
 protected:
  DrivesTest() {
    fs::create_directories(HostDir() / "drives" / "c" / "Program Files" / "Tarvo");
    fs::create_directories(HostDir() / "drives" / "d");
    fs::create_directories(AddHost("other") / "drives" / "c");
    fs::create_directories(root() / "outside");
    fs::create_directory_symlink(root() / "outside", HostDir() / "drives" / "c" / "out");
    fs::create_directory_symlink(HostDir() / "drives" / "c" / "Program Files",
                                 HostDir() / "drives" / "c" / "programs");
    SetCurrentDirectory("C:\\Program Files");
  }
};

struct PathCase {
  const char *path;
  DWORD error;
  const char *windows;  // canonical form
  const char *real;     // below the root
};

class PathMappingTest : public DrivesTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathMappingTest, MapsIntoTheHostOrRefuses) {
  const PathCase &c = GetParam();
  th::MappedPath mapped;
  ASSERT_EQ(th::MapWindowsPath(c.path, &mapped), c.error) << c.path;
  if (c.error) return;
  EXPECT_EQ(mapped.windows, c.windows);
  EXPECT_EQ(mapped.real, root() / c.real);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PathMappingTest,
    ::testing::Values(PathCase{"C:\\a\\b", 0, "C:\\a\\b", "hosts/testhost/drives/c/a/b"},
                      PathCase{"c:/PROGRAM FILES/./x/../tarvo", 0, "C:\\Program Files\\Tarvo",
                               "hosts/testhost/drives/c/Program Files/Tarvo"},
                      PathCase{"C:", 0, "C:\\", "hosts/testhost/drives/c"},
                      PathCase{"tarvo\\New", 0, "C:\\Program Files\\Tarvo\\New",
                               "hosts/testhost/drives/c/Program Files/Tarvo/New"},
                      PathCase{"\\x", 0, "C:\\x", "hosts/testhost/drives/c/x"},
                      PathCase{"..\\..", ERROR_BAD_PATHNAME, "", ""},
                      PathCase{"\\\\other\\C$\\y", 0, "\\\\other\\C$\\y", "hosts/other/drives/c/y"},
                      PathCase{"\\\\TESTHOST\\d$", 0, "D:\\", "hosts/testhost/drives/d"},
                      PathCase{"C:\\programs\\tarvo", 0, "C:\\programs\\Tarvo",
                               "hosts/testhost/drives/c/programs/Tarvo"},
                      PathCase{"C:\\..\\d", ERROR_BAD_PATHNAME, "", ""},
                      PathCase{"C:name", ERROR_INVALID_NAME, "", ""},
                      PathCase{"C:\\a<b", ERROR_INVALID_NAME, "", ""},
                      PathCase{"", ERROR_INVALID_NAME, "", ""},
                      PathCase{"Q:\\x", ERROR_PATH_NOT_FOUND, "", ""},
                      PathCase{"\\\\nowhere\\C$\\x", ERROR_BAD_NETPATH, "", ""},
                      PathCase{"\\\\other\\share\\x", ERROR_BAD_NETPATH, "", ""},
                      PathCase{"\\\\..\\C$\\x", ERROR_BAD_NETPATH, "", ""},
                      PathCase{"C:\\out\\victim", ERROR_ACCESS_DENIED, "", ""},
                      PathCase{"C:\\out", ERROR_ACCESS_DENIED, "", ""}));

TEST_F(DrivesTest, LongPathsAndTheLastLinkAreTheCallersChoice) {
  th::MappedPath mapped;
  std::string longest = "C:\\" + std::string(th::kMaxWindowsPath - 3, 'a');
  EXPECT_EQ(th::MapWindowsPath(longest, &mapped), ERROR_SUCCESS);
  EXPECT_EQ(th::MapWindowsPath(longest + "a", &mapped), ERROR_FILENAME_EXCED_RANGE);
  // A link leading out may be looked at, or removed, as the last name; never passed through.
  ASSERT_EQ(th::MapWindowsPath("C:\\out", &mapped, false), ERROR_SUCCESS);
  EXPECT_TRUE(mapped.exists);
  EXPECT_EQ(th::MapWindowsPath("C:\\out\\x", &mapped, false), ERROR_ACCESS_DENIED);
}

TEST_F(DrivesTest, TheCurrentDirectoryIsOneForTheProcess) {
  char buffer[260] = {};
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing\\deeper"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  std::ofstream(HostDir() / "drives" / "c" / "file") << "x";
  EXPECT_FALSE(SetCurrentDirectory("C:\\file"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(GetCurrentDirectory(sizeof buffer, buffer), 16u);
  EXPECT_STREQ(buffer, "C:\\Program Files");

  std::thread([] { EXPECT_TRUE(SetCurrentDirectory("\\\\other\\C$")); }).join();
  EXPECT_EQ(th::CurrentDirectory(), "\\\\other\\C$\\");
  EXPECT_EQ(GetCurrentDirectory(3, buffer), 12u);
  th::MappedPath mapped;
  ASSERT_EQ(th::MapWindowsPath("z", &mapped), ERROR_SUCCESS);
  EXPECT_EQ(mapped.windows, "\\\\other\\C$\\z");
}

struct ScaleCase {
  const char *scale;
  DWORD ms;
  DWORD scaled;
};

class ScaledTimeTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaledTimeTest, ScalesByTheFactor) {
  ScopedEnv env("TARVO_TIME_SCALE", GetParam().scale);
  EXPECT_EQ(th::ScaledTime(GetParam().ms), GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledTimeTest,
                         ::testing::Values(ScaleCase{nullptr, 250, 250}, ScaleCase{"0.01", 250, 3},
                                           ScaleCase{"0.001", 1, 1}, ScaleCase{"2", 10000, 20000},
                                           ScaleCase{"0.01", INFINITE, INFINITE},
                                           ScaleCase{"0.01", 0, 0}, ScaleCase{"0", 250, 250},
                                           ScaleCase{"-1", 250, 250}, ScaleCase{"fast", 250, 250}));

}  // namespace

namespace {

TEST_F(DrivesTest, TheDomainListsEveryHostDirectory) {
  AddHost("zeta");
  std::filesystem::create_directories(root() / "hosts" / "Upper");  // not a folded name
  std::ofstream(root() / "hosts" / "stray-file") << "x";
  std::vector<std::string> hosts;
  ASSERT_EQ(tarvo::host::ListDomainHosts(&hosts), ERROR_SUCCESS);
  EXPECT_EQ(hosts, (std::vector<std::string>{"other", "testhost", "zeta"}));
}

TEST(DomainHosts, AnEmptyNetworkHasNoHosts) {
  ScopedEnv root_env("TARVO_ROOT", "/nonexistent/tarvo-root");
  std::vector<std::string> hosts{"left over"};
  EXPECT_EQ(tarvo::host::ListDomainHosts(&hosts), ERROR_SUCCESS);
  EXPECT_TRUE(hosts.empty());
}

}  // namespace
