// Installs and uninstalls that cannot proceed, each after a good install: the run leaves the
// host as it was, byte for byte, registry included, and says why in one line, in the console
// in a debug run and as an error event as a service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "simulated_host.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using tarvo::platform::EventRecord;

class RefusedWorkTest;

struct RefusedCase {
  const char *name;
  std::vector<std::string> args;                             // the start arguments
  std::string line;                                          // what the run tells
  std::function<void(RefusedWorkTest *)> prepare = nullptr;  // after the good install
};

const std::string kDispatcherBanner =
    "\nStartServiceCtrlDispatcher being called.\nThis may take several seconds.  Please wait.\n";

class RefusedWorkTest : public SimulatedHostTest,
                        public ::testing::WithParamInterface<RefusedCase> {
 public:
  // A directory of the state directory beside the hosts, out of every host's tree.
  fs::path Outside() const { return root() / "outside"; }

  void SetHome(const std::string &home) { WriteString(kPackageKey, "Home", home); }

 protected:
  // The whole network of hosts and what lies beside it in the state directory, except what a
  // run that does nothing still writes: the service control manager's records of the service
  // the test runs (its configuration, status and status log, start arguments) and the
  // Application log, which carries the run's report. The stand-ins' log is compared: no
  // stand-in may run. ISFinished, which every run writes as its end, is taken away before
  // each snapshot.
  TreeSnapshot Snapshot() const {
    return TreeSnapshot(
        root(), {"hosts/testhost/scm/tarvo installer", "hosts/testhost/eventlog/application.log"});
  }

  // Takes the ISFinished a run wrote, as the wizard does once it has seen it.
  void ExpectFinished() {
    EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
    DeleteValue(kPackageKey, "ISFinished");
  }
};

TEST_P(RefusedWorkTest, LeavesTheHostAsItWasAndSaysWhy) {
  const RefusedCase &c = GetParam();
  ProvisionHost();
  PlaceArchives();
  PlaceInstaller();
  WriteString(kPackageKey, "Home", "C:\\tarvo");
  RunService({"min", "D:", "C:\\tarvo"});
  ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  ASSERT_TRUE(ReadValue(kPackageKey, "Installed Entries"));
  DeleteValue(kPackageKey, "ISFinished");
  fs::remove(HostDir() / "eventlog" / "application.log");
  // The archives are there again, so that each case is refused for its own reason.
  PlaceArchives();
  if (c.prepare) c.prepare(this);
  TreeSnapshot before = Snapshot();

  std::vector<std::string> console_args = {"-d"};
  console_args.insert(console_args.end(), c.args.begin(), c.args.end());
  test_support::ChildProcess::Result result = RunInConsole(console_args);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "Debugging TARVO Installer Service.\n" + c.line + "\n" + kDispatcherBanner);
  ExpectFinished();
  EXPECT_EQ(Snapshot().ChangesSince(before), std::vector<std::string>{}) << "in a console";

  EXPECT_EQ(RunService(c.args).dwWin32ExitCode, 0u);
  ExpectFinished();
  EXPECT_EQ(Snapshot().ChangesSince(before), std::vector<std::string>{}) << "as a service";
  auto info = [](const char *text) {
    return std::pair{tarvo::platform::EVENTLOG_INFORMATION_TYPE, std::vector<std::string>{text}};
  };
  std::vector<std::pair<WORD, std::vector<std::string>>> events;
  for (const EventRecord &event : Events()) events.emplace_back(event.type, event.strings);
  EXPECT_EQ(events, (std::vector<std::pair<WORD, std::vector<std::string>>>{
                        info("TARVO Installer service started."),
                        {tarvo::platform::EVENTLOG_ERROR_TYPE, {c.line}},
                        info("TARVO Installer service stopped.")}));
}

const std::string kLong303 = "C:\\" + std::string(300, 'a');
const std::string kLong5003 = "C:\\" + std::string(5000, 'a');
const std::string kNotOnADrive = "refused: it is not a full path on a drive";
const std::string kBadCharacter = "refused: it has a character no name may hold";
const std::string kSystem = "refused: it is the system directory or holds it";
const std::string kDotNames = "refused: it has a '.' or '..' name";
const std::string kNoSystemRoot = "SystemRoot cannot be read, so the system directory is not known";

// An install into the directory, from D:, of the binaries and the minimum sources.
RefusedCase Into(const char *name, const std::string &target, const std::string &why) {
  return {name, {"min", "D:", target}, "Install directory '" + target + "' " + why};
}

// An install of the mode into C:\tarvo with the named archives gone from D:; the first of them
// is refused.
RefusedCase WithoutArchives(const char *name, const char *mode,
                            const std::vector<std::string> &gone) {
  auto file = [](const std::string &archive) { return "D:\\tarvo.nt." + archive + ".1.0.exe"; };
  return {name,
          {mode, "D:", "C:\\tarvo"},
          "Archive '" + file(gone.front()) + "' refused: there is no such file",
          [gone, file](RefusedWorkTest *t) {
            for (const std::string &archive : gone) fs::remove(t->Real(file(archive)));
          }};
}

// An uninstall of the kind with Home set so, once `place` has laid out what it needs.
RefusedCase WithHome(const char *name, const std::string &home, const std::string &why,
                     void (*place)(RefusedWorkTest *) = nullptr, const char *kind = "all") {
  return {name, {"remove", kind}, "Home '" + home + "' " + why, [home, place](RefusedWorkTest *t) {
            if (place) place(t);
            t->SetHome(home);
          }};
}

INSTANTIATE_TEST_SUITE_P(
    Installs, RefusedWorkTest,
    ::testing::Values(
        Into("Relative", "tarvo", kNotOnADrive), Into("DriveOnly", "C:", kNotOnADrive),
        Into("DriveRelative", "C:tarvo", kNotOnADrive),
        Into("Unc", "\\\\testhost\\C$\\tarvo", kNotOnADrive),
        Into("DigitDrive", "1:\\tarvo", kNotOnADrive),
        Into("DriveRoot", "C:\\", "refused: it is the root of a drive"),
        Into("SystemDirectory", "c:\\winnt\\SYSTEM32", kSystem),
        Into("SystemRoot", "C:\\WINNT", kSystem),
        Into("ClimbsOut", "C:\\tarvo\\..\\WINNT\\system32", kDotNames),
        Into("Dot", "C:\\.\\tarvo", kDotNames),
        Into("EmptyName", "C:\\a\\\\b", "refused: it has an empty name"),
        Into("Slash", "C:\\a/b", "refused: it is written with '/'"),
        Into("Wildcard", "C:\\a*b", kBadCharacter), Into("Pipe", "C:\\a|b", kBadCharacter),
        // A control character is shown escaped, so that the report stays one line.
        RefusedCase{"Newline",
                    {"min", "D:", "C:\\a\nb"},
                    "Install directory 'C:\\a\\x0ab' " + kBadCharacter},
        RefusedCase{"Escape",
                    {"min", "D:", "C:\\a\x1b[2Jb"},
                    "Install directory 'C:\\a\\x1b[2Jb' " + kBadCharacter},
        Into("Long303", kLong303, "refused: it is longer than 259 characters"),
        Into("Long5003", kLong5003, "refused: it is longer than 259 characters"),
        Into("Empty", "", "refused: it is empty"),
        Into("NoSuchDrive", "E:\\tarvo", "refused: there is no drive E:"),
        RefusedCase{"LinkOnTheDrive",
                    {"min", "D:", "C:\\link\\tarvo"},
                    "Install directory 'C:\\link\\tarvo' refused: it passes through a link",
                    [](RefusedWorkTest *t) {
                      fs::create_directories(t->Real("C:\\real"));
                      fs::create_directory_symlink(t->Real("C:\\real"), t->Real("C:\\link"));
                    }},
        RefusedCase{"LinkToAnotherDrive",
                    {"min", "D:", "C:\\link\\tarvo"},
                    "Install directory 'C:\\link\\tarvo' refused: it passes through a link",
                    [](RefusedWorkTest *t) {
                      fs::create_directory_symlink(t->Real("D:\\"), t->Real("C:\\link"));
                    }},
        RefusedCase{"FileOnTheWay",
                    {"min", "D:", "C:\\blocker\\tarvo"},
                    "Install directory 'C:\\blocker\\tarvo' refused: 'C:\\blocker' is no directory",
                    [](RefusedWorkTest *t) { t->WriteFile("C:\\blocker", "file"); }},
        RefusedCase{"UnknownMode",
                    {"bogus", "D:", "C:\\x"},
                    "Mode 'bogus' refused: it is not bin, min or src"},
        RefusedCase{"DriveWithPath",
                    {"bin", "D:\\..\\C:", "C:\\tarvo"},
                    "Archive drive 'D:\\..\\C:' refused: it is not a drive letter and a colon"},
        RefusedCase{"NoArchiveDrive",
                    {"min", "Z:", "C:\\tarvo2"},
                    "Archive drive 'Z:' refused: there is no such drive"},
        // The archives an earlier install moved away, all of them or only one the mode needs.
        WithoutArchives("ArchivesMovedAway", "min", {"bin", "min", "src"}),
        WithoutArchives("MinArchiveMissing", "min", {"min"}),
        WithoutArchives("SrcArchiveMissing", "src", {"src"}),
        RefusedCase{"NoSystemDirectory",
                    {"min", "D:", "C:\\tarvo"},
                    "System directory 'C:\\WINNT\\system32' refused: it is no directory",
                    [](RefusedWorkTest *t) { fs::remove_all(t->Real("C:\\WINNT\\system32")); }},
        RefusedCase{"NoSystemRoot",
                    {"min", "D:", "C:\\tarvo"},
                    "Install refused: " + kNoSystemRoot,
                    [](RefusedWorkTest *t) {
                      t->DeleteValue(SimulatedHostTest::kCurrentVersion, "SystemRoot");
                    }},
        RefusedCase{"TwoArguments",
                    {"bin", "D:"},
                    "Start arguments 'bin D:' refused: an install takes a mode, a drive and a "
                    "directory, an uninstall 'remove' and 'minimal' or 'all'"},
        RefusedCase{"OneArgument",
                    {"remove"},
                    "Start arguments 'remove' refused: an install takes a mode, a drive and a "
                    "directory, an uninstall 'remove' and 'minimal' or 'all'"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Uninstalls, RefusedWorkTest,
    ::testing::Values(
        WithHome("DriveRoot", "C:\\", "refused: it is the root of a drive"),
        WithHome("SystemRoot", "C:\\WINNT", kSystem),
        WithHome("SystemDirectory", "C:\\WINNT\\system32", kSystem),
        WithHome("ClimbsOut", "C:\\keep\\..", kDotNames,
                 [](RefusedWorkTest *t) { t->WriteFile("C:\\keep\\mine.txt", "mine"); }),
        WithHome("ClimbsToTheRoot", "C:\\WINNT\\..", kDotNames),
        WithHome("Relative", "tarvo", kNotOnADrive), WithHome("Dot", ".", kNotOnADrive),
        WithHome("LinkOnTheDrive", "C:\\elsewhere", "refused: it passes through a link",
                 [](RefusedWorkTest *t) {
                   t->WriteFile("C:\\kept\\bin\\Drosk.exe", "keep");
                   fs::create_directory_symlink(t->Real("C:\\kept"), t->Real("C:\\elsewhere"));
                 }),
        // The link leads out of the host's tree; the snapshot covers where it leads.
        WithHome("LinkOutOfTheHost", "C:\\elsewhere", "refused: it passes through a link",
                 [](RefusedWorkTest *t) {
                   fs::create_directories(t->Outside() / "bin");
                   std::ofstream(t->Outside() / "victim") << "keep";
                   std::ofstream(t->Outside() / "bin" / "Drosk.exe") << "keep";
                   fs::create_directory_symlink(t->Outside(), t->Real("C:\\elsewhere"));
                 }),
        RefusedCase{"Tab",
                    {"remove", "all"},
                    "Home 'C:\\a\\x09b' " + kBadCharacter,
                    [](RefusedWorkTest *t) { t->SetHome("C:\\a\tb"); }},
        WithHome("MinimalWithRefusedHome", "C:\\WINNT\\system32", kSystem, nullptr, "minimal"),
        RefusedCase{
            "NoHome",
            {"remove", "all"},
            "Uninstall refused: HKEY_LOCAL_MACHINE\\SOFTWARE\\TARVO holds no Home value",
            [](RefusedWorkTest *t) { t->DeleteValue(SimulatedHostTest::kPackageKey, "Home"); }},
        RefusedCase{"NoSystemRoot",
                    {"remove", "all"},
                    "Uninstall refused: " + kNoSystemRoot,
                    [](RefusedWorkTest *t) {
                      t->DeleteValue(SimulatedHostTest::kCurrentVersion, "SystemRoot");
                    }}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

}  // namespace
