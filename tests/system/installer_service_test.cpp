// The installer as the service control manager and a console see it: the status reports of a
// run, a stop while the work runs, and the command line.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "host/files.h"
#include "host/services.h"
#include "platform/eventlog.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "simulated_host.h"
#include "support/child_process.h"

namespace {

using test_support::ChildProcess;

SERVICE_STATUS Status(DWORD state, DWORD controls, DWORD exit_code, DWORD check_point,
                      DWORD wait_hint) {
  return {SERVICE_WIN32_OWN_PROCESS, state, controls, exit_code, 0, check_point, wait_hint};
}

// Check points rise from 1 to 4 so that the manager sees progress, each with a hint of 3000
// milliseconds, and no control is accepted yet. Running resets both numbers to 0 and begins to
// accept a stop.
const std::vector<SERVICE_STATUS> kStartReports = {
    Status(SERVICE_START_PENDING, 0, 0, 1, 3000), Status(SERVICE_START_PENDING, 0, 0, 2, 3000),
    Status(SERVICE_START_PENDING, 0, 0, 3, 3000), Status(SERVICE_START_PENDING, 0, 0, 4, 3000),
    Status(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0)};

// Each event's strings joined with '|'.
std::vector<std::string> EventTexts(const std::vector<tarvo::platform::EventRecord> &events) {
  std::vector<std::string> texts;
  for (const auto &event : events) {
    std::string text;
    for (const std::string &s : event.strings) text += (text.empty() ? "" : "|") + s;
    texts.push_back(text);
  }
  return texts;
}

std::vector<SERVICE_STATUS> StatusLog() {
  std::vector<SERVICE_STATUS> log;
  EXPECT_EQ(tarvo::host::ReadServiceStatusLog(nullptr, "TARVO Installer", &log), ERROR_SUCCESS);
  return log;
}

TEST_F(SimulatedHostTest, RunReportsStartPendingCheckPointsThenRunningThenStopped) {
  ProvisionHost(true);
  PlaceArchives();
  PlaceInstaller();
  RunService({"bin", "D:", "C:\\tarvo"});
  std::vector<SERVICE_STATUS> expected = kStartReports;
  // The final report still carries the accepted stop control, so the comparison expects it even in
  // the stopped state.
  expected.push_back(Status(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0));
  EXPECT_EQ(StatusLog(), expected);
}

// A stop while an archive hangs is reported as stop pending, but the work runs to its end.
TEST_F(SimulatedHostTest, StopDuringAHangingArchiveWaitsForTheWork) {
  // The hung archive does not end by itself, so the run goes on only after a time-out; the small
  // scale keeps that wait short.
  ScopedEnv scale("TARVO_TIME_SCALE", "0.05");
  ScopedEnv hang("TARVO_STANDIN_HANG", "tarvo.nt.bin.1.0");
  ProvisionHost(true);
  PlaceArchives();
  PlaceInstaller();
  StartService({"bin", "D:", "C:\\tarvo"});
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (StandinRuns().empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(StandinPrograms(), std::vector<std::string>{"tarvo.nt.bin.1.0 /Y"});

  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenService(manager, kServiceName, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The four start reports used check points 1 to 4, so the stop pending report continues the
  // count with 5. It still lists the stop control as accepted, although a second stop is refused.
  EXPECT_EQ(status, Status(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 0, 5, 0));
  // A second stop finds it pending.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // The last status report comes when the work is done, so reading the log earlier could miss it.
  WaitForStop();
  std::vector<SERVICE_STATUS> expected = kStartReports;
  expected.push_back(Status(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 0, 5, 0));
  expected.push_back(Status(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0));
  EXPECT_EQ(StatusLog(), expected);
  // The work went on after the archive's time-out, to the end of the install: the archive
  // unpacked nothing, so there was no bin to register the siblings in. The archive was left
  // running, so its copy, in use, could not be deleted.
  EXPECT_EQ(StandinPrograms(), std::vector<std::string>{"tarvo.nt.bin.1.0 /Y"});
  EXPECT_TRUE(Exists("C:\\tarvo\\tarvo.nt.bin.1.0.exe"));
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), std::nullopt);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
}

// The command line, run as a console program on the simulated host.
struct CommandCase {
  const char *name;
  std::vector<std::string> args;
  int exit_code;  // 1 when a command failed
  // The whole of each stream is compared, so a message sent to the wrong stream fails the case
  // twice.
  std::string out;
  std::string err;
  bool service_after;               // "TARVO Installer" exists afterwards
  std::vector<std::string> events;  // event-log strings, one event per entry joined with '|'
};

class CommandLineTest : public SimulatedHostTest,
                        public ::testing::WithParamInterface<CommandCase> {};

// Goes to standard output when no switch has ended the program before it turns to the dispatcher.
// Its presence in a case therefore shows that the program got that far.
const std::string kDispatcherBanner =
    "\nStartServiceCtrlDispatcher being called.\nThis may take several seconds.  Please wait.\n";
const std::string kNotForUsers = "TARVO Installer Service used only by the setup utility.\n";

TEST_P(CommandLineTest, ActsOnTheSwitchesFromTheLastToTheFirst) {
  const CommandCase &c = GetParam();
  ProvisionHost(true);
  PlaceArchives();
  ChildProcess::Result result = RunInConsole(c.args);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(ServiceExists(kServiceName), c.service_after);
  if (c.service_after) WaitForStop();
  EXPECT_EQ(EventTexts(Events()), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTest,
    ::testing::Values(
        CommandCase{"Version",
                    {"-v"},
                    0,
                    "",
                    "\nTARVO Installer Service for Windows NT, version 1.0\n"
                    "Part of the TARVO message-passing package.\n",
                    false,
                    {}},
        CommandCase{"VersionAfterUnknown",
                    {"-V", "-x"},
                    0,
                    "",
                    kNotForUsers + "\nTARVO Installer Service for Windows NT, version 1.0\n"
                                   "Part of the TARVO message-passing package.\n",
                    false,
                    {}},
        CommandCase{"Unknown",
                    {"-x"},
                    0,
                    kDispatcherBanner,
                    kNotForUsers,
                    false,
                    {"TARVO Installer error: 1063|StartServiceCtrlDispatcher failed."}},
        CommandCase{"NoArguments",
                    {},
                    0,
                    kDispatcherBanner,
                    "",
                    false,
                    {"TARVO Installer error: 1063|StartServiceCtrlDispatcher failed."}},
        CommandCase{"RemoveWithoutService",
                    {"-remove"},
                    1,
                    "OpenService failed - The service does not exist. (0x424)\n",
                    "",
                    false,
                    {}},
        // The last switch acts first.
        CommandCase{"InstallThenRemove",
                    {"-install", "-remove"},
                    1,
                    "OpenService failed - The service does not exist. (0x424)\n",
                    "",
                    false,
                    {}},
        CommandCase{"RemoveThenInstall",
                    {"-REMOVE", "-Install"},
                    0,
                    "TARVO Installer Service installed.\n",
                    "",
                    true,
                    {"TARVO Installer service started.", "TARVO Installer service stopped."}},
        // A debug run reports nothing and takes the arguments around its switch as the start
        // arguments, then goes on to the dispatcher, which fails outside the manager.
        CommandCase{"Debug",
                    {"min", "-d", "D:", "C:\\tarvo"},
                    0,
                    "Debugging TARVO Installer Service.\n" + kDispatcherBanner,
                    "",
                    false,
                    {}}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return info.param.name; });

// The service that -install starts runs without arguments: it must not leave an ISFinished
// that a later run's poll would take for its own end. A second -install finds the service
// there and fails, and says so in its exit code.
TEST_F(SimulatedHostTest, InstallCommandLeavesNoFinishedValue) {
  ProvisionHost(true);
  ChildProcess::Result install = RunInConsole({"-install"});
  EXPECT_EQ(install.exit_code, 0);
  ASSERT_EQ(install.out, "TARVO Installer Service installed.\n");
  EXPECT_EQ(WaitForStop().dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), std::nullopt);

  ChildProcess::Result again = RunInConsole({"-install"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "CreateService failed - The service already exists. (0x431)\n");

  ChildProcess::Result remove = RunInConsole({"-remove"});
  EXPECT_EQ(remove.exit_code, 0);
  EXPECT_EQ(remove.out, "TARVO Installer Service removed.\n");
  EXPECT_FALSE(ServiceExists(kServiceName));
}

// In a console, an interrupt is only reported: the work goes on to its end.
TEST_F(SimulatedHostTest, AnInterruptOfADebugRunIsReportedAndTheWorkGoesOn) {
  ScopedEnv scale("TARVO_TIME_SCALE", "0.05");
  ScopedEnv hang("TARVO_STANDIN_HANG", "tarvo.nt.bin.1.0");
  ProvisionHost(true);
  PlaceArchives();
  ChildProcess program({TARVOIS, "-d", "bin", "D:", "C:\\tarvo"},
                       test_support::Environment({"TARVO_SERVICE"}));
  ASSERT_EQ(program.AwaitLine("Debugging"), "Debugging TARVO Installer Service.");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (StandinRuns().empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(kill(program.pid(), SIGINT), 0);
  ChildProcess::Result result = program.Finish();
  EXPECT_EQ(result.exit_code, 0);
  // The archive, left running, unpacked nothing: there is no bin for the siblings.
  EXPECT_EQ(result.out,
            "Debugging TARVO Installer Service.\nStopping TARVO Installer Service.\n"
            "Install into 'C:\\tarvo' failed: 'C:\\tarvo\\bin' could not be entered - The file "
            "cannot be found. (0x2)\n" +
                kDispatcherBanner);
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
}

// Another host runs the service here as the setup wizard does: its files copied to the
// administrative share, the service created and started through this host's manager, the end
// polled in this host's registry.
TEST_F(SimulatedHostTest, AnotherHostDrivesARunHere) {
  ProvisionHost(true);
  // The second host is built by hand: its C: drive is a plain directory that holds just the two
  // files to be copied over.
  std::filesystem::create_directories(root() / "hosts" / "wizard" / "drives" / "c");
  std::filesystem::copy_file(TARVOIS, root() / "hosts" / "wizard" / "drives" / "c" / "tarvois.exe");
  std::filesystem::copy_file(STANDIN,
                             root() / "hosts" / "wizard" / "drives" / "c" / "tarvo.nt.bin.1.0.exe");
  // From here on plain paths such as C:\tarvois.exe mean the wizard host's drives, and the host
  // under test is reached by its name, \\testhost.
  ScopedEnv wizard("TARVO_HOST", "wizard");

  ASSERT_TRUE(CopyFile("C:\\tarvois.exe", "\\\\testhost\\C$\\tarvois.exe", FALSE));
  ASSERT_TRUE(
      CopyFile("C:\\tarvo.nt.bin.1.0.exe", "\\\\testhost\\C$\\tarvo.nt.bin.1.0.exe", FALSE));
  SC_HANDLE manager = OpenSCManager("\\\\testhost", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  // The program path is resolved on the host that runs the service, so it names the copy made
  // there and not the wizard's own file. With a demand start nothing runs until the call below.
  SC_HANDLE service =
      CreateService(manager, kServiceName, "TARVO Installer Service", SERVICE_ALL_ACCESS,
                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                    "C:\\tarvois.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  // The archive was copied to C:, so the drive argument is C: here and not D: as in the other
  // tests.
  const char *args[] = {"bin", "C:", "C:\\tarvo"};
  // The leading colons pick the platform call; the plain name would find the fixture's own
  // StartService, which takes a list of strings.
  ASSERT_TRUE(::StartService(service, 3, args)) << GetLastError();

  tarvo::platform::HKEY hive = nullptr, key = nullptr;
  ASSERT_EQ(tarvo::platform::RegConnectRegistry("\\\\testhost", tarvo::platform::HKEY_LOCAL_MACHINE,
                                                &hive),
            ERROR_SUCCESS);
  // The key is created if it is not there, because the service may not have written to it yet; an
  // existing key is simply opened.
  ASSERT_EQ(tarvo::platform::RegCreateKeyEx(
                hive, kPackageKey, 0, nullptr, tarvo::platform::REG_OPTION_NON_VOLATILE,
                tarvo::platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD finished = 0, size = sizeof finished;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The query returns an error code, nonzero, for as long as the value is missing, which keeps the
  // loop going. If the deadline passes first, finished is still 0 and the check below fails.
  while (tarvo::platform::RegQueryValueEx(key, "ISFinished", nullptr, nullptr,
                                          reinterpret_cast<BYTE *>(&finished), &size) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The size is both input and output, so it is set back to the buffer's size before the next
    // query.
    size = sizeof finished;
  }
  EXPECT_EQ(finished, 1u);
  // Filled with zeros so that the text is terminated whatever the query stores, as long as it is
  // shorter than the buffer.
  char installed[100] = {};
  size = sizeof installed;
  EXPECT_EQ(tarvo::platform::RegQueryValueEx(key, nullptr, nullptr, nullptr,
                                             reinterpret_cast<BYTE *>(installed), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(installed, "Installed");
  tarvo::platform::RegCloseKey(key);
  tarvo::platform::RegCloseKey(hive);
  EXPECT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // Paths must mean the tested host again before Exists is asked about them.
  wizard.Set(kLocalHost);
  EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Ulvek.exe"));
  EXPECT_TRUE(Exists("C:\\WINNT\\system32\\tarvo_tcp.dll"));
  // Looks at the real directory of the wizard host, to show that the install did not land on the
  // machine that started it.
  EXPECT_FALSE(std::filesystem::exists(root() / "hosts" / "wizard" / "drives" / "c" / "tarvo"));
}

// The debug run does the work of its start arguments in the console.
TEST_F(SimulatedHostTest, DebugRunInstallsWithTheSwitchLeftOut) {
  ProvisionHost(true);
  PlaceArchives();
  ChildProcess::Result result = RunInConsole({"-d", "MIN", "D:", "C:\\tarvo"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished"), Dword(1));
  EXPECT_EQ(StandinPrograms(),
            (std::vector<std::string>{"tarvo.nt.bin.1.0 /Y", "tarvo.nt.min.1.0 /Y",
                                      "Drosk -RegServer", "Malvet -RegServer", "Ulvek -Service"}));
  // Nothing was refused, nothing failed: the run tells nothing.
  EXPECT_EQ(result.out, "Debugging TARVO Installer Service.\n" + kDispatcherBanner);
  EXPECT_TRUE(Events().empty());
}

}  // namespace
