// Installs through the installer service on a simulated host: what each start word unpacks,
// ATL, the registry values it leaves, and the failures that end an install early.
#include <gtest/gtest.h>

#include <fstream>

#include "host/config_object.h"
#include "platform/eventlog.h"
#include "platform/last_error.h"
#include "simulated_host.h"

namespace {

struct ModeCase {
  const char *word;
  bool atl_loadable;
  std::vector<std::string> archives;  // run in this order, each with "/Y"
};

class InstallModeTest : public SimulatedHostTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InstallModeTest, UnpacksTheArchivesOfItsModeAndRegistersTheSiblings) {
  const ModeCase &c = GetParam();
  ProvisionHost(c.atl_loadable);
  PlaceArchives();
  PlaceInstaller();

  SERVICE_STATUS status = RunService({c.word, "D:", "C:\\tarvo"});
  EXPECT_EQ(status.dwWin32ExitCode, 0u);

  std::vector<StandinRun> expected;
  if (!c.atl_loadable) expected.push_back({"regsvr32", "C:\\WINNT\\system32", {"/s", "atl.dll"}});
  for (const std::string &archive : c.archives) {
    expected.push_back({"tarvo.nt." + archive + ".1.0", "C:\\tarvo", {"/Y"}});
  }
  expected.push_back({"Drosk", "C:\\tarvo\\bin", {"-RegServer"}});
  expected.push_back({"Malvet", "C:\\tarvo\\bin", {"-RegServer"}});
  expected.push_back({"Ulvek", "C:\\tarvo\\bin", {"-Service"}});
  EXPECT_EQ(StandinRuns(), expected);

  for (const char *library : kLibraries) {
    EXPECT_TRUE(Exists(std::string("C:\\WINNT\\system32\\") + library)) << library;
    EXPECT_FALSE(Exists(std::string("C:\\tarvo\\lib\\") + library)) << library;
  }
  // atl.dl_ leaves the drive either way; it becomes atl.dll only where ATL was missing.
  EXPECT_FALSE(Exists("D:\\atl.dl_"));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\atl.dll"));
  // The archives used are moved off the drive and their copies deleted; the others stay.
  for (const char *archive : {"bin", "min", "src"}) {
    bool used = std::find(c.archives.begin(), c.archives.end(), archive) != c.archives.end();
    std::string file = std::string("tarvo.nt.") + archive + ".1.0.exe";
    EXPECT_EQ(Exists("D:\\" + file), !used) << file;
    EXPECT_FALSE(Exists("C:\\tarvo\\" + file)) << file;
  }
  EXPECT_EQ(Exists("C:\\tarvo\\include\\mpi.h"), c.archives.size() >= 2);
  EXPECT_EQ(Exists("C:\\tarvo\\src"), c.archives.size() == 3);

  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Classes\\TARVO.Drosk"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Classes\\TARVO.Malvet"));
  EXPECT_TRUE(ServiceExists("Ulvek"));
  tarvo::host::ConfigObject *object = nullptr;
  EXPECT_EQ(tarvo::host::CreateConfigObject(nullptr, CLSCTX_SERVER, &object), S_OK);
  if (object) tarvo::host::ReleaseConfigObject(object);
  EXPECT_EQ(KeyExists("SOFTWARE\\Classes\\TARVO.regsvr32.atl.dll"), !c.atl_loadable);

  std::vector<tarvo::platform::EventRecord> events;
  ASSERT_EQ(tarvo::platform::ReadEventLogFile(nullptr, "Application", &events), ERROR_SUCCESS);
  std::vector<std::string> texts;
  for (const auto &event : events) {
    EXPECT_EQ(event.source, kServiceName);
    EXPECT_EQ(event.type, tarvo::platform::EVENTLOG_INFORMATION_TYPE);
    texts.push_back(event.strings.at(0));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"TARVO Installer service started.",
                                             "TARVO Installer service stopped."}));
}

INSTANTIATE_TEST_SUITE_P(Words, InstallModeTest,
                         ::testing::Values(ModeCase{"bin", false, {"bin"}},
                                           ModeCase{"BIN", true, {"bin"}},
                                           ModeCase{"min", true, {"bin", "min"}},
                                           ModeCase{"MIN", false, {"bin", "min"}},
                                           ModeCase{"src", false, {"bin", "min", "src"}},
                                           ModeCase{"Src", true, {"bin", "min", "src"}},
                                           ModeCase{"unknown", true, {"bin"}}));

// A failed step deletes the default value and ends the install; what came before stays.
struct FailureCase {
  const char *name;
  std::vector<std::string> args;
  void (*prepare)(SimulatedHostTest *);
  std::vector<std::string> runs;       // the stand-ins that ran
  std::vector<std::string> kept;       // paths that the earlier steps left
  std::vector<std::string> untouched;  // paths that no step reached
};

class InstallFailureTest : public SimulatedHostTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailureTest, LeavesNoInstalledValueButFinishes) {
  const FailureCase &c = GetParam();
  ProvisionHost();
  PlaceArchives();
  PlaceInstaller();
  // A value from an earlier install must not survive a failed one.
  WriteString(kPackageKey, nullptr, "Installed");
  if (c.prepare) c.prepare(this);

  RunService(c.args);

  EXPECT_EQ(ReadValue(kPackageKey, nullptr), std::nullopt);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  EXPECT_EQ(StandinPrograms(), c.runs);
  for (const std::string &path : c.kept) EXPECT_TRUE(Exists(path)) << path;
  for (const std::string &path : c.untouched) EXPECT_FALSE(Exists(path)) << path;
}

const std::vector<std::string> kBinRuns = {"regsvr32 /s atl.dll", "tarvo.nt.bin.1.0 /Y"};

INSTANTIATE_TEST_SUITE_P(
    Steps, InstallFailureTest,
    ::testing::Values(
        FailureCase{"TargetNotCreatable",
                    {"bin", "D:", "C:\\blocker\\tarvo"},
                    [](SimulatedHostTest *t) { t->WriteFile("C:\\blocker", "file"); },
                    {},
                    {"D:\\tarvo.nt.bin.1.0.exe", "D:\\atl.dl_"},
                    {"C:\\WINNT\\system32\\tarvo_tcp.dll"}},
        FailureCase{"NoSystemRoot",
                    {"bin", "D:", "C:\\tarvo"},
                    [](SimulatedHostTest *t) {
                      t->DeleteValue(SimulatedHostTest::kCurrentVersion, "SystemRoot");
                    },
                    {},
                    {"C:\\tarvo", "D:\\tarvo.nt.bin.1.0.exe"},
                    {"C:\\tarvo\\bin"}},
        FailureCase{"MissingMinArchive",
                    {"min", "D:", "C:\\tarvo"},
                    [](SimulatedHostTest *t) {
                      std::filesystem::remove(t->Real("D:\\tarvo.nt.min.1.0.exe"));
                    },
                    kBinRuns,
                    {"C:\\tarvo\\bin\\Drosk.exe", "C:\\WINNT\\system32\\tarvo_tcp.dll",
                     "C:\\WINNT\\system32\\ptarvo_tcpd.dll"},
                    {"C:\\tarvo\\include", "D:\\tarvo.nt.bin.1.0.exe"}},
        FailureCase{"MissingSrcArchive",
                    {"src", "D:", "C:\\tarvo"},
                    [](SimulatedHostTest *t) {
                      std::filesystem::remove(t->Real("D:\\tarvo.nt.src.1.0.exe"));
                    },
                    {"regsvr32 /s atl.dll", "tarvo.nt.bin.1.0 /Y", "tarvo.nt.min.1.0 /Y"},
                    {"C:\\tarvo\\include\\mpi.h"},
                    {"C:\\tarvo\\src"}}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// Fewer than three start arguments, and two whose first is not "remove", do no work.
TEST_F(SimulatedHostTest, ShortStartsOnlyFinish) {
  ProvisionHost();
  PlaceArchives();
  PlaceInstaller();
  WriteString(kPackageKey, nullptr, "Installed");
  for (const auto &args : std::vector<std::vector<std::string>>{{"bin", "D:"}, {"min"}}) {
    SERVICE_STATUS status = RunService(args);
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
    DeleteValue(kPackageKey, "ISFinished");
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenService(manager, kServiceName, SERVICE_ALL_ACCESS);
    ASSERT_TRUE(DeleteService(service));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  EXPECT_TRUE(StandinRuns().empty());
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
}

}  // namespace

namespace {

// The binaries archive can carry this build's own libraries and launcher.
TEST_F(SimulatedHostTest, BinArchiveCanCarryTheBuiltLibraries) {
  ScopedEnv libraries("TARVO_STANDIN_LIBS", BUILT_LIBRARIES);
  ScopedEnv launcher("TARVO_STANDIN_LAUNCHER", BUILT_LAUNCHER);
  ProvisionHost(true);
  PlaceArchives({"bin"});
  PlaceInstaller();
  RunService({"bin", "D:", "C:\\tarvo"});
  ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  auto read = [](const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(Real("C:\\WINNT\\system32\\ptarvo_tcpd.dll")),
            read(std::filesystem::path(BUILT_LIBRARIES) / "libptarvo_tcpd.so"));
  EXPECT_EQ(read(Real("C:\\tarvo\\bin\\tarvorun.exe")), read(BUILT_LAUNCHER));
}

}  // namespace
