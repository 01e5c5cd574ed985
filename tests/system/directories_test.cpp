// The installer's path checks and directory routines, on a simulated host.
#include <gtest/gtest.h>

#include "installer/directories.h"
#include "simulated_host.h"

namespace {

// Feeds a table of path strings to the install path check and, in one fixture test, creates and
// removes directory chains on the simulated host. The path check gets the system directory as an
// argument, so its cases run without ProvisionHost, which the directory test calls first. That
// test goes in a fixed order, since its later calls rely on the directories that earlier ones
// left.
struct PathCase {
  std::string path;
  bool accepted;
};

class InstallPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstallPathTest, TakesOnlyAPlainDirectoryOutsideTheSystem) {
  EXPECT_EQ(IsAcceptableInstallPath(GetParam().path, "C:\\WINNT\\system32"), GetParam().accepted)
      << GetParam().path;
}

// The length limit falls between 3 + 256 = 259 characters, accepted, and 3 + 257 = 260, refused.
// C:\WINNT is refused as the parent of the system directory, while C:\WINNT2 shares just its
// leading text and passes.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallPathTest,
    ::testing::Values(PathCase{"C:\\tarvo", true}, PathCase{"d:\\apps\\tarvo\\", true},
                      PathCase{"d:/apps/tarvo", false},
                      PathCase{"C:\\" + std::string(256, 'a'), true},
                      PathCase{"C:\\" + std::string(257, 'a'), false}, PathCase{"C:\\", false},
                      PathCase{"C:", false}, PathCase{"C:\\\\", false}, PathCase{".", false},
                      PathCase{"tarvo", false}, PathCase{"\\tarvo", false},
                      PathCase{"\\\\host\\C$\\tarvo", false}, PathCase{"C:tarvo", false},
                      PathCase{"C:\\a\\..\\b", false}, PathCase{"C:\\a\\.\\b", false},
                      PathCase{"C:\\a\\\\b", false}, PathCase{"C:\\a|b", false},
                      PathCase{"C:\\WINNT", false}, PathCase{"c:\\winnt\\SYSTEM32", false},
                      PathCase{"C:\\WINNT\\system32\\", false},
                      PathCase{"C:\\WINNT\\system32\\tarvo", true}, PathCase{"C:\\WINNT2", true}));

TEST_F(SimulatedHostTest, CreateDirectoryPathReportsTheOutermostDirectoryItMade) {
  ProvisionHost();
  std::string created;
  ASSERT_TRUE(CreateDirectoryPath("C:\\WINNT\\a\\b\\c", &created));
  EXPECT_EQ(created, "C:\\WINNT\\a\\");
  EXPECT_TRUE(Exists("C:\\WINNT\\a\\b\\c"));
  // The same directories in other letter case count as existing, so the call succeeds and must
  // clear the string left from the first call.
  ASSERT_TRUE(CreateDirectoryPath("c:\\winnt\\A\\b", &created));
  EXPECT_EQ(created, "");
  WriteFile("C:\\file");
  EXPECT_FALSE(CreateDirectoryPath("C:\\file\\x", &created));
  EXPECT_FALSE(CreateDirectoryPath("Q:\\x", &created));
  ASSERT_TRUE(CreateDirectoryPath("\\\\testhost\\D$\\x\\y", &created));
  EXPECT_EQ(created, "\\\\testhost\\D$\\x\\");
  EXPECT_TRUE(Exists("D:\\x\\y"));

  // Empty parents go up to the outermost made, never beyond it.
  RemoveEmptyParentDirectories("C:\\WINNT\\a\\b\\c", "C:\\WINNT\\a\\b");
  EXPECT_FALSE(Exists("C:\\WINNT\\a\\b"));
  EXPECT_TRUE(Exists("C:\\WINNT\\a"));
  RemoveEmptyParentDirectories("C:\\WINNT\\a", "");
  EXPECT_FALSE(Exists("C:\\WINNT\\a"));
  EXPECT_TRUE(Exists("C:\\WINNT"));
}

}  // namespace
