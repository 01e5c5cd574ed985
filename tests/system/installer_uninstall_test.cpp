// Uninstalls through the installer service on a simulated host: what each kind removes, in
// which order, files in use, and what stays. The Home values that are refused are cases of
// refused_work_test.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/config_object.h"
#include "host/files.h"
#include "platform/eventlog.h"
#include "platform/last_error.h"
#include "simulated_host.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kUnregisterRuns = {"Ulvek -UnRegServer", "Drosk -UnRegServer",
                                                  "Malvet -UnRegServer"};

class UninstallTest : public SimulatedHostTest {
 protected:
  // Installs the binaries into `target` and records Home as the wizard does.
  void Install(const std::string &target = "C:\\tarvo") {
    ProvisionHost(true);
    PlaceArchives({"bin"});
    PlaceInstaller();
    RunService({"bin", "D:", target});
    ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
    WriteString(kPackageKey, "Home", target);
    std::filesystem::remove(HostDir() / "standins.log");
    std::filesystem::remove(HostDir() / "eventlog" / "application.log");
  }

  // Installs the minimum sources over what is there, as a second install into the same
  // directory does.
  void InstallAgain(const std::string &target) {
    PlaceArchives({"bin", "min"});
    RunService({"min", "D:", target});
    ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  }

  // The names deleted from a directory while `run` runs, in order.
  std::vector<std::string> DeletedDuring(const std::string &dir, const std::function<void()> &run) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, Real(dir).c_str(), IN_DELETE), 0);
    run();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      for (char *p = buffer; p < buffer + n;) {
        auto *event = reinterpret_cast<inotify_event *>(p);
        if ((event->mask & IN_DELETE) && event->len) names.emplace_back(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    close(fd);
    return names;
  }

  std::vector<std::pair<std::string, std::string>> PendingRenames() {
    std::vector<std::pair<std::string, std::string>> pairs;
    EXPECT_EQ(tarvo::host::ReadPendingFileRenames(nullptr, &pairs), ERROR_SUCCESS);
    return pairs;
  }
};

struct KindCase {
  const char *kind;
  bool all;           // the Home tree goes too
  bool setup_in_use;  // Setup.exe is held open by a running program
};

class UninstallKindTest : public UninstallTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(UninstallKindTest, RemovesTheProgramsInOrderAndTheTreeForAll) {
  const KindCase &c = GetParam();
  // The install makes C:\apps\tarvo and C:\apps\tarvo\1.0; C:\apps was there before.
  fs::create_directories(Real("C:\\apps"));
  Install("C:\\apps\\tarvo\\1.0");
  int setup = -1;
  if (c.setup_in_use) {
    setup = open(Real("C:\\apps\\tarvo\\1.0\\bin\\Setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(setup, 0);
    ASSERT_EQ(flock(setup, LOCK_SH), 0);
  }

  std::vector<std::string> deleted = DeletedDuring("C:\\apps\\tarvo\\1.0\\bin", [&] {
    RunService({"remove", c.kind});
  });
  if (setup >= 0) close(setup);

  EXPECT_EQ(StandinPrograms(), kUnregisterRuns);
  std::vector<std::string> order = {"Drosk.exe", "Malvet.exe", "Zendro.exe", "Ornib.exe",
                                    "Ulvek.exe"};
  if (!c.setup_in_use) order.insert(order.begin(), "Setup.exe");
  EXPECT_EQ(deleted, order);

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Pairs pending;
  if (c.setup_in_use) pending.emplace_back("\\??\\C:\\apps\\tarvo\\1.0\\bin\\Setup.exe", "");
  EXPECT_EQ(PendingRenames(), pending);

  for (const char *library : kLibraries) {
    EXPECT_FALSE(Exists(std::string("C:\\WINNT\\system32\\") + library)) << library;
  }
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), std::nullopt);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  EXPECT_FALSE(ServiceExists("Ulvek"));
  tarvo::host::ConfigObject *object = nullptr;
  EXPECT_EQ(tarvo::host::CreateConfigObject(nullptr, CLSCTX_SERVER, &object), REGDB_E_CLASSNOTREG);

  // A file in use keeps its directories; otherwise "all" takes Home and what the install made
  // above it, but nothing that was there before.
  bool tree_gone = c.all && !c.setup_in_use;
  EXPECT_EQ(Exists("C:\\apps\\tarvo\\1.0\\lib"), !c.all);
  EXPECT_EQ(Exists("C:\\apps\\tarvo\\1.0"), !tree_gone);
  EXPECT_EQ(Exists("C:\\apps\\tarvo"), !tree_gone);
  EXPECT_TRUE(Exists("C:\\apps"));
  EXPECT_EQ(Exists("C:\\apps\\tarvo\\1.0\\bin\\Setup.exe"), c.setup_in_use);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UninstallKindTest,
                         ::testing::Values(KindCase{"minimal", false, false},
                                           KindCase{"all", true, false},
                                           KindCase{"ALL", true, true},
                                           KindCase{"other", false, true}));

// A home that was there before the install keeps everything but what the installs put in it,
// and the run names what stayed: in the console in a debug run, in the Application log as a
// service. Files placed later inside a tree an install made go with that tree.
class ExistingHomeTest : public UninstallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExistingHomeTest, KeepsWhatWasThereAndNamesIt) {
  bool console = GetParam();
  const std::string home = "C:\\Program Files";
  WriteFile(home + "\\notes.txt", "mine");
  WriteFile(home + "\\other\\app.exe", "mine");
  WriteFile(home + "\\bin\\tool.exe", "mine");
  WriteFile(home + "\\include\\own.h", "mine");
  Install(home);
  InstallAgain(home);
  WriteFile(home + "\\mpid\\ch2\\later.txt", "placed in an install's tree");
  std::filesystem::remove(HostDir() / "eventlog" / "application.log");

  const std::string kept =
      "Kept 'C:\\Program Files', which was there before the install, and in it what the install "
      "did not lay down: bin, include, notes.txt, other";
  if (console) {
    test_support::ChildProcess::Result result = RunInConsole({"-d", "remove", "all"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.substr(0, result.out.find("\nStartServiceCtrlDispatcher")),
              "Debugging TARVO Installer Service.\n" + kept + "\n");
  } else {
    EXPECT_EQ(RunService({"remove", "all"}).dwWin32ExitCode, 0u);
    std::vector<tarvo::platform::EventRecord> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].type, tarvo::platform::EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(events[1].strings, std::vector<std::string>{kept});
  }

  for (const char *mine : {"notes.txt", "other\\app.exe", "bin\\tool.exe", "include\\own.h"}) {
    EXPECT_TRUE(Exists(home + "\\" + mine)) << mine;
  }
  for (const char *theirs : {"lib", "mpid", "include\\mpi.h", "bin\\Drosk.exe", "bin\\Setup.exe"}) {
    EXPECT_FALSE(Exists(home + "\\" + theirs)) << theirs;
  }
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
}

INSTANTIATE_TEST_SUITE_P(Runs, ExistingHomeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Console" : "Service";
                         });

// Only the directory an install made is its own: a reinstall there keeps it so, a directory
// made by hand inside it is not.
TEST_F(UninstallTest, TheTreeGoesWholeOnlyWhereAnInstallMadeHome) {
  Install("C:\\apps\\tarvo");
  InstallAgain("C:\\apps\\tarvo");
  WriteFile("C:\\apps\\tarvo\\notes.txt", "placed in the home the install made");
  RunService({"remove", "all"});
  EXPECT_FALSE(Exists("C:\\apps"));

  InstallAgain("C:\\apps\\tarvo");
  WriteFile("C:\\apps\\tarvo\\mine\\notes.txt", "made by hand");
  InstallAgain("C:\\apps\\tarvo\\mine");
  WriteString(kPackageKey, "Home", "C:\\apps\\tarvo\\mine");
  RunService({"remove", "all"});
  EXPECT_TRUE(Exists("C:\\apps\\tarvo\\mine\\notes.txt"));
  EXPECT_FALSE(Exists("C:\\apps\\tarvo\\mine\\lib"));
  EXPECT_FALSE(Exists("C:\\apps\\tarvo\\mine\\include"));
}

// Without a record of the install for Home, a complete uninstall takes nothing of the tree.
TEST_F(UninstallTest, AHomeWithoutARecordKeepsItsTree) {
  Install("C:\\tarvo");
  WriteString(kPackageKey, "Home", "C:\\elsewhere");
  WriteFile("C:\\elsewhere\\lib\\tarvo_tcp.dll");
  RunService({"remove", "all"});
  EXPECT_TRUE(Exists("C:\\elsewhere\\lib\\tarvo_tcp.dll"));
  EXPECT_TRUE(Exists("C:\\tarvo\\lib"));
}

// A host without the package key has nothing to uninstall: the run says so and removes nothing
// that looks like the package.
TEST_F(UninstallTest, WithoutThePackageKeyNothingGoes) {
  ProvisionHost();
  PlaceInstaller();
  for (const char *library : kLibraries) WriteFile(std::string("C:\\WINNT\\system32\\") + library);
  WriteFile("C:\\tarvo\\bin\\Drosk.exe");

  RunService({"remove", "all"});

  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  std::vector<tarvo::platform::EventRecord> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].strings, std::vector<std::string>{"Uninstall refused: HKEY_LOCAL_MACHINE\\"
                                                        "SOFTWARE\\TARVO holds no Home value"});
  EXPECT_TRUE(StandinRuns().empty());
  EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Drosk.exe"));
  for (const char *library : kLibraries) {
    EXPECT_TRUE(Exists(std::string("C:\\WINNT\\system32\\") + library)) << library;
  }
}

TEST_F(UninstallTest, TreeDeleteRemovesLinksWithoutFollowingThem) {
  Install();
  fs::path outside = root() / "outside";
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "deep" / "victim") << "keep";
  fs::create_directory_symlink(outside, Real("C:\\tarvo\\lib\\escape"));
  fs::create_symlink(outside / "deep" / "victim", Real("C:\\tarvo\\victim.lnk"));

  RunService({"remove", "all"});

  EXPECT_FALSE(Exists("C:\\tarvo"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "victim"));
}

}  // namespace
