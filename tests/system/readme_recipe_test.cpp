// The README's install by hand, its text taken from the README itself, run as pasted into a
// shell in a checkout whose build/ is the build under test; only the state directory
// (TARVO_ROOT) is the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulated_host.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// The indented block after the line that starts with `opening`, without its indentation.
std::string BlockFromReadme(const std::string &opening) {
  std::ifstream readme(README_FILE);
  std::string line, recipe;
  bool in_recipe = false;
  while (std::getline(readme, line)) {
    if (!in_recipe) {
      in_recipe = line.starts_with(opening);
      continue;
    }
    if (line.empty()) {
      recipe += "\n";
    } else if (line.starts_with("    ")) {
      recipe += line.substr(4) + "\n";
    } else if (recipe.find_first_not_of('\n') != std::string::npos) {
      break;
    }
  }
  return recipe;
}

const std::string kInstallOpening = "To run an install by hand";
const std::string kRemoveOpening = "A remove finds the install";

class ReadmeRecipeTest : public SimulatedHostTest {
 protected:
  // Runs lines of the README in one shell, as pasted into it in a checkout whose build/ is
  // the build under test, the state directory changed to the test's own.
  test_support::ChildProcess::Result RunAsPasted(std::string recipe) {
    const std::string state = "/tmp/net";
    size_t at = recipe.find("TARVO_ROOT=" + state + " ");
    EXPECT_NE(at, std::string::npos) << recipe;
    if (at == std::string::npos) return {};
    recipe.replace(at + 11, state.size(), root().string());
    fs::path checkout = root() / "checkout";
    fs::create_directories(checkout);
    fs::create_directory_symlink(BUILD_DIR, checkout / "build");
    fs::path script = root() / "recipe.sh";
    std::ofstream(script) << recipe;
    test_support::ChildProcess shell(
        {"/bin/bash", "-e", "-c", "cd \"$1\" && . \"$2\"", "recipe", checkout.string(),
         script.string()},
        test_support::Environment(
            {"TARVO_SERVICE", "TARVO_ROOT", "TARVO_HOST", "TARVO_TIME_SCALE"}));
    return shell.Finish();
  }
};

TEST_F(ReadmeRecipeTest, TheInstallByHandRunsAsPasted) {
  test_support::ChildProcess::Result result = RunAsPasted(BlockFromReadme(kInstallOpening));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      result.out.starts_with("Debugging TARVO Installer Service.\n\n"
                             "StartServiceCtrlDispatcher being called.\n"))
      << result.out;
  EXPECT_NE(result.out.find("\nTARVO Installer Service installed.\n"), std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with("\nTARVO Installer Service removed.\n")) << result.out;

  // The host the recipe laid out, in the test's own state directory.
  const std::string lab = "lab1";
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, lab), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished", lab), Dword(1));
  EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Drosk.exe", lab));
  EXPECT_TRUE(Exists("C:\\tarvo\\include\\mpi.h", lab));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\tarvo_tcp.dll", lab));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\atl.dll", lab));
  // Moved, not copied: the drive keeps only the archive that "min" does not need.
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(Real("D:\\", lab))) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{"tarvo.nt.src.1.0.exe"});
}

// The remove the README gives after the install, in the same shell: with Home given, "all"
// takes the install away again.
TEST_F(ReadmeRecipeTest, TheRemoveByHandTakesTheInstallAway) {
  test_support::ChildProcess::Result result =
      RunAsPasted(BlockFromReadme(kInstallOpening) + BlockFromReadme(kRemoveOpening));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string lab = "lab1";
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, lab), std::nullopt);
  EXPECT_FALSE(Exists("C:\\tarvo", lab));
  EXPECT_FALSE(Exists("C:\\WINNT\\system32\\tarvo_tcp.dll", lab));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\regsvr32.exe", lab));
}

// Another host of a group laid out as the README says is one the wizard can reach: its
// SystemRoot names its system directory, which holds regsvr32.
TEST_F(ReadmeRecipeTest, AnotherHostIsLaidOutAsTheFirst) {
  test_support::ChildProcess::Result result =
      RunAsPasted(BlockFromReadme(kInstallOpening) + "lay_out_host lab2\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadValue(kCurrentVersion, "SystemRoot", "lab2"), Sz("C:\\WINNT"));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\regsvr32.exe", "lab2"));
}

}  // namespace
