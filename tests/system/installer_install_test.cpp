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

  std::vector<std::string> texts;
  for (const auto &event : Events()) {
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
                                           ModeCase{"Src", true, {"bin", "min", "src"}}));

// A step that fails once the checks have passed ends the install: the default value goes,
// what came before the step stays, the run says which step failed, and the record of the
// install that was there before is kept.
struct FailureCase {
  const char *name;
  std::vector<std::string> args;
  const char *failing_standin;  // TARVO_STANDIN_FAIL, or null
  void (*prepare)(SimulatedHostTest *);
  std::string line;                  // the failure, after "Install into 'C:\tarvo2' failed: "
  std::vector<std::string> runs;     // the stand-ins that ran
  std::vector<std::string> present;  // afterwards
  std::vector<std::string> absent;
};

class InstallFailureTest : public SimulatedHostTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailureTest, EndsTheInstallSaysWhyAndKeepsTheEarlierRecord) {
  const FailureCase &c = GetParam();
  ProvisionHost(true);
  PlaceArchives();
  PlaceInstaller();
  WriteString(kPackageKey, "Home", "C:\\tarvo");
  RunService({"bin", "D:", "C:\\tarvo"});
  ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  auto record = ReadValue(kPackageKey, "Installed Entries");
  auto created = ReadValue(kPackageKey, "Created Directory");
  ASSERT_TRUE(record && created);
  PlaceArchives();
  std::filesystem::remove(HostDir() / "standins.log");
  std::filesystem::remove(HostDir() / "eventlog" / "application.log");
  if (c.prepare) c.prepare(this);
  ScopedEnv failing("TARVO_STANDIN_FAIL", c.failing_standin);

  EXPECT_EQ(RunService(c.args).dwWin32ExitCode, 0u);

  EXPECT_EQ(ReadValue(kPackageKey, nullptr), std::nullopt);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  EXPECT_EQ(ReadValue(kPackageKey, "Installed Entries"), record);
  EXPECT_EQ(ReadValue(kPackageKey, "Created Directory"), created);
  EXPECT_EQ(StandinPrograms(), c.runs);
  for (const std::string &path : c.present) EXPECT_TRUE(Exists(path)) << path;
  for (const std::string &path : c.absent) EXPECT_FALSE(Exists(path)) << path;
  std::vector<tarvo::platform::EventRecord> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, tarvo::platform::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(events[1].strings,
            std::vector<std::string>{"Install into 'C:\\tarvo2' failed: " + c.line});
}

// The previous install's programs are unregistered first, as every install begins.
const std::vector<std::string> kUnregisterRuns = {"Ulvek -UnRegServer", "Drosk -UnRegServer",
                                                  "Malvet -UnRegServer"};

std::vector<std::string> AfterUnregistering(const std::vector<std::string> &runs) {
  std::vector<std::string> all = kUnregisterRuns;
  all.insert(all.end(), runs.begin(), runs.end());
  return all;
}

// An archive that cannot be moved into the target: a directory of its name stands there.
template <const char *kArchive>
void BlockArchive(SimulatedHostTest *t) {
  std::filesystem::create_directories(t->Real(std::string("C:\\tarvo2\\") + kArchive));
}
constexpr char kMinArchive[] = "tarvo.nt.min.1.0.exe";
constexpr char kSrcArchive[] = "tarvo.nt.src.1.0.exe";

INSTANTIATE_TEST_SUITE_P(
    Steps, InstallFailureTest,
    ::testing::Values(
        FailureCase{"BinArchiveUnpacksNothing",
                    {"bin", "D:", "C:\\tarvo2"},
                    "tarvo.nt.bin.1.0",
                    nullptr,
                    "'C:\\tarvo2\\bin' could not be entered - The file cannot be found. (0x2)",
                    AfterUnregistering({"tarvo.nt.bin.1.0 /Y"}),
                    {"C:\\tarvo2", "C:\\tarvo\\lib"},
                    {"C:\\tarvo2\\lib", "D:\\tarvo.nt.bin.1.0.exe",
                     "C:\\WINNT\\system32\\tarvo_tcp.dll", "C:\\tarvo\\bin\\Drosk.exe"}},
        FailureCase{"MinArchiveCannotMove",
                    {"min", "D:", "C:\\tarvo2"},
                    nullptr,
                    BlockArchive<kMinArchive>,
                    "'D:\\tarvo.nt.min.1.0.exe' could not be moved into it - Access is denied. "
                    "(0x5)",
                    AfterUnregistering({"tarvo.nt.bin.1.0 /Y"}),
                    {"C:\\tarvo2\\bin\\Drosk.exe", "C:\\WINNT\\system32\\tarvo_tcp.dll",
                     "C:\\WINNT\\system32\\ptarvo_tcpd.dll", "D:\\tarvo.nt.min.1.0.exe"},
                    {"C:\\tarvo2\\include", "D:\\tarvo.nt.bin.1.0.exe"}},
        FailureCase{"SrcArchiveCannotMove",
                    {"src", "D:", "C:\\tarvo2"},
                    nullptr,
                    BlockArchive<kSrcArchive>,
                    "'D:\\tarvo.nt.src.1.0.exe' could not be moved into it - Access is denied. "
                    "(0x5)",
                    AfterUnregistering({"tarvo.nt.bin.1.0 /Y", "tarvo.nt.min.1.0 /Y"}),
                    {"C:\\tarvo2\\include\\mpi.h"},
                    {"C:\\tarvo2\\src"}}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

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
  // Binary mode keeps the bytes as they are, so comparing the two strings compares the files
  // exactly.
  auto read = [](const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The library is looked for in the system directory, so the match also covers its move out of
  // lib and its change of name from .so to .dll.
  EXPECT_EQ(read(Real("C:\\WINNT\\system32\\ptarvo_tcpd.dll")),
            read(std::filesystem::path(BUILT_LIBRARIES) / "libptarvo_tcpd.so"));
  EXPECT_EQ(read(Real("C:\\tarvo\\bin\\tarvorun.exe")), read(BUILT_LAUNCHER));
}

}  // namespace
