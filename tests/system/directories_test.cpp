// The installer's path checks and directory routines, on a simulated host.
#include <gtest/gtest.h>

#include "installer/directories.h"
#include "simulated_host.h"

namespace {

struct PathCase {
  std::string path;
  const char *refusal;  // null: accepted
};

class InstallPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstallPathTest, TakesOnlyAPlainDirectoryOutsideTheSystem) {
  const PathCase &c = GetParam();
  const char *refusal = InstallPathRefusal(c.path, "C:\\WINNT\\system32");
  EXPECT_STREQ(refusal, c.refusal) << c.path;
  EXPECT_EQ(IsAcceptableInstallPath(c.path, "C:\\WINNT\\system32"), !c.refusal) << c.path;
}

constexpr const char *kNotOnADrive = "it is not a full path on a drive";
constexpr const char *kSystem = "it is the system directory or holds it";

INSTANTIATE_TEST_SUITE_P(
    Paths, InstallPathTest,
    ::testing::Values(
        PathCase{"C:\\tarvo", nullptr}, PathCase{"d:\\apps\\tarvo\\", nullptr},
        PathCase{"d:/apps/tarvo", kNotOnADrive},
        PathCase{"d:\\apps/tarvo", "it is written with '/'"},
        PathCase{"C:\\" + std::string(256, 'a'), nullptr},
        PathCase{"C:\\" + std::string(257, 'a'), "it is longer than 259 characters"},
        PathCase{"", "it is empty"}, PathCase{"C:\\", "it is the root of a drive"},
        PathCase{"C:", kNotOnADrive}, PathCase{"C:\\\\", "it is the root of a drive"},
        PathCase{".", kNotOnADrive}, PathCase{"tarvo", kNotOnADrive},
        PathCase{"\\tarvo", kNotOnADrive}, PathCase{"\\\\host\\C$\\tarvo", kNotOnADrive},
        PathCase{"C:tarvo", kNotOnADrive}, PathCase{"C:\\a\\..\\b", "it has a '.' or '..' name"},
        PathCase{"C:\\a\\.\\b", "it has a '.' or '..' name"},
        PathCase{"C:\\a\\\\b", "it has an empty name"},
        PathCase{"C:\\a|b", "it has a character no name may hold"}, PathCase{"C:\\WINNT", kSystem},
        PathCase{"c:\\winnt\\SYSTEM32", kSystem}, PathCase{"C:\\WINNT\\system32\\", kSystem},
        PathCase{"C:\\WINNT\\system32\\tarvo", nullptr}, PathCase{"C:\\WINNT2", nullptr}));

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
