// The install run over simulated hosts with the real installer service: the lines it writes,
// the values each host ends with, and the failures that must neither hang nor pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/config_object.h"
#include "host/files.h"
#include "host/services.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "wizard/service_run.h"
#include "wizard_fixture.h"

namespace {

namespace fs = std::filesystem;

class InstallRunTest : public WizardTest {
 protected:
  // A GROUP install on the named remote hosts with the defaults, up to the Summary page.
  void ToGroupSummary(ScriptDriver &wizard, const std::vector<std::string> &remotes) {
    ToLocation(wizard, kGroupRadio);
    for (const std::string &host : remotes) wizard.Select(kHostList, host);
    wizard.Next();
    ToSummary(wizard);
    ASSERT_EQ(wizard.Page(), "Summary");
  }

  // The lines of a complete local install, in order. Tests rely on the positions: the steps for
  // libraries and include files are entries 3 and 4, and what follows the local install starts at
  // 6.
  static std::vector<std::string> LocalLines(const std::string &d = "C:\\tarvo") {
    return {"Installing the Active Template Library",
            "Copying 'tarvo.nt.bin.1.0.exe' to '" + d + "\\tarvo.nt.bin.1.0.exe'",
            "Extracting binaries",
            "Copying 'tarvo.nt.min.1.0.exe' to '" + d + "\\tarvo.nt.min.1.0.exe'",
            "Extracting libraries and include files",
            "Registering DCOM objects"};
  }

  // An installed host keeps its package values but neither the ISFinished answer nor the service,
  // which serve just the run.
  void ExpectInstalled(const std::string &host, const std::string &home = "C:\\tarvo") {
    EXPECT_EQ(ReadValue(kPackageKey, nullptr, host), Sz("Installed")) << host;
    EXPECT_EQ(ReadValue(kPackageKey, "Home", host), Sz(home)) << host;
    EXPECT_EQ(ReadValue(kPackageKey, "Include", host),
              Sz(home + "\\include|" + home + "\\mpid\\nt_tcp|" + home + "\\mpid\\ch2|" + home +
                 "\\mpid\\util"))
        << host;
    EXPECT_EQ(ReadValue(kPackageKey, "Job Number", host), Dword(0)) << host;
    EXPECT_EQ(ReadValue(kPackageKey, "ISFinished", host), std::nullopt) << host;
    EXPECT_FALSE(ServiceExistsOn(host)) << host;
    EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Ulvek.exe", host)) << host;
  }

  // A host whose service manager cannot be opened also counts as having no service. The handles
  // are closed before the return, which needs the pointer just for a null test.
  bool ServiceExistsOn(const std::string &host) {
    std::string machine = "\\\\" + host;
    SC_HANDLE manager = OpenSCManager(machine.c_str(), nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager ? OpenService(manager, kServiceName, SERVICE_QUERY_STATUS) : nullptr;
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return service != nullptr;
  }

  std::string RunAs(const std::string &host) {
    auto value = ReadValue(std::string("SOFTWARE\\Classes\\AppID\\") + tarvo::host::kJobServerAppId,
                           "RunAs", host);
    return value ? value->data : "<none>";
  }
};

TEST_F(InstallRunTest, AGroupInstallLeavesOutTheHostWhoseArchiveIsMissing) {
  AddRemoteHost("node1");
  AddRemoteHost("node2");
  // Nothing can be copied where node2's archive should go.
  fs::create_directories(Real("C:\\tarvo.nt.bin.1.0.exe", "node2"));
  ScriptDriver wizard;
  ToGroupSummary(wizard, {"node1", "node2"});
  wizard.Next();
  std::vector<std::string> lines = wizard.Lines();
  std::vector<std::string> expected = LocalLines();
  for (const char *line :
       {"Copying files to node1", "Running installation service on node1", "Copying files to node2",
        "Unable to copy binary files to node2", "Running installation service on node2"}) {
    expected.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size() + 4) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  // The two hosts answer in whichever order their services end.
  EXPECT_EQ((std::set<std::string>{lines[expected.size()], lines[expected.size() + 1]}),
            (std::set<std::string>{"Install service completed on node1",
                                   "The install service failed on node2"}));
  EXPECT_EQ(lines[expected.size() + 2], "Setting Hosts registry entries on all the nodes");
  EXPECT_EQ(lines.back(), "Finished");
  EXPECT_EQ(wizard.Get(kMessageList).SelectedIndex(), static_cast<int>(lines.size()) - 1);
  EXPECT_EQ(wizard.Get(kProgressBar).position, 100);
  EXPECT_TRUE(wizard.sheet().finished());

  ExpectInstalled("testhost");
  ExpectInstalled("node1");
  EXPECT_EQ(HostsValue("testhost"), "node1" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node1"), "testhost" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node2"), "<none>");
  EXPECT_EQ(RunAs("testhost"), "LAB\\jobs" + std::string(1, '\0'));
  EXPECT_EQ(RunAs("node1"), "LAB\\jobs" + std::string(1, '\0'));
  EXPECT_FALSE(ServiceExistsOn("node2"));
  // The password is gone from the pages once the run has used it.
  const auto &job = wizard.sheet().Get<CJobServerPage>(kJobServerPage);
  EXPECT_TRUE(job.m_strPassword.empty());
  EXPECT_TRUE(wizard.sheet().page(kJobServerPage).Get(kPasswordEdit).text.empty());
}

TEST_F(InstallRunTest, LocalGivesThisHostAnEmptyHostsValue) {
  ScriptDriver wizard;
  ToLocation(wizard, kLocalRadio);
  wizard.Click(kSourceCodeCheck);  // no sources
  ToSummary(wizard);
  wizard.Next();
  std::vector<std::string> expected = LocalLines();
  expected.erase(expected.begin() + 3, expected.begin() + 5);
  expected.push_back("Setting Hosts registry entries on all the nodes");
  expected.push_back("Finished");
  EXPECT_EQ(wizard.Lines(), expected);
  ExpectInstalled("testhost");
  EXPECT_EQ(HostsValue("testhost"), std::string(1, '\0'));
  wizard.sheet().Finish();
  EXPECT_TRUE(wizard.sheet().closed());
}

TEST_F(InstallRunTest, AFailedLocalInstallKeepsTheRecordOfTheInstallBefore) {
  {
    ScriptDriver wizard;
    ToLocation(wizard, kLocalRadio);
    ToSummary(wizard);
    wizard.Next();
    ASSERT_EQ(wizard.Lines().back(), "Finished");
  }
  const auto created = ReadValue(kPackageKey, "Created Directory");
  const auto entries = ReadValue(kPackageKey, "Installed Entries");
  ASSERT_TRUE(entries);
  // Nothing can be copied where the second install's archive should go.
  fs::create_directories(Real("C:\\tarvo2\\tarvo.nt.bin.1.0.exe"));
  ScriptDriver wizard;
  ToLocation(wizard, kLocalRadio);
  wizard.Click(kCustomDirectoryRadio);
  wizard.Type(kCustomDirectoryEdit, "C:\\tarvo2");
  ToSummary(wizard);
  wizard.Next();
  EXPECT_EQ(wizard.Lines().back(), "Finished");
  EXPECT_EQ(ReadValue(kPackageKey, "Created Directory"), created);
  EXPECT_EQ(ReadValue(kPackageKey, "Installed Entries"), entries);
}

TEST_F(InstallRunTest, LocalPlusJoinsThisHostToTheEarlierGroup) {
  for (const char *host : {"node1", "node2", "node3"}) AddRemoteHost(host);
  WriteString(kPackageKey, nullptr, "Installed", "node1");
  WriteString(kPackageKey, "Hosts", "node2|node3", "node1");
  // The "x" has to be overwritten, which shows that group members known just from node1's value
  // are updated as well.
  for (const char *host : {"node2", "node3"}) WriteString(kPackageKey, "Hosts", "x", host);
  ScriptDriver wizard;
  InstallJoining(wizard, kLocalPlusRadio, "node1");
  EXPECT_EQ(wizard.Lines().back(), "Finished");
  // Each member gets the list testhost, node1, node2, node3 without itself and in that order, so
  // node2 gets testhost|node1|node3.
  EXPECT_EQ(HostsValue("testhost"), "node1|node2|node3" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node1"), "testhost|node2|node3" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node2"), "testhost|node1|node3" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node3"), "testhost|node1|node2" + std::string(1, '\0'));
}

TEST_F(InstallRunTest, AnUnreachableHostOrOneWithoutSystemRootFailsAndTheRunEnds) {
  AddRemoteHost("node1");
  AddRemoteHost("node2");
  DeleteValue(kCurrentVersion, "SystemRoot", "node2");
  ScriptDriver wizard;
  ToGroupSummary(wizard, {"node1", "node2"});
  fs::remove_all(HostDir("node1"));  // gone from the network after the page listed it
  wizard.Next();
  std::vector<std::string> lines = wizard.Lines();
  // Skips the six lines of the local install, which succeeds. Both remote hosts fail before any
  // copying, so they have no "Copying files" line, yet each still gets a result line.
  std::vector<std::string> tail(lines.begin() + 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Unable to reach the root drive on node1",
                      "Unable to reach the root drive on node2",
                      "The install service failed on node1", "The install service failed on node2",
                      "Setting Hosts registry entries on all the nodes", "Finished"}));
  EXPECT_EQ(HostsValue("testhost"), std::string(1, '\0'));
  // The directory of node2 still exists, so this shows that the service program was not put there.
  EXPECT_FALSE(fs::exists(HostDir("node2") / "drives" / "c" / "tarvois.exe"));
}

// The local host is handled first, so its failure stops the run before node1 is touched. The Hosts
// line and Finished are written even then.
TEST_F(InstallRunTest, AMissingLocalSystemRootIsFatal) {
  DeleteValue(kCurrentVersion, "SystemRoot");
  AddRemoteHost("node1");
  ScriptDriver wizard;
  ToGroupSummary(wizard, {"node1"});
  wizard.Next();
  EXPECT_EQ(wizard.Lines(),
            (std::vector<std::string>{"Unable to reach the root drive on testhost",
                                      "Setting Hosts registry entries on all the nodes",
                                      "Unrecoverable error, halting installation", "Finished"}));
  EXPECT_FALSE(fs::exists(HostDir("node1") / "drives" / "c" / "tarvois.exe"));
  EXPECT_FALSE(KeyExists(kPackageKey));
}

// Directories the installer would refuse are refused here, before anything is written.
class HostileDirectoryTest : public InstallRunTest,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileDirectoryTest, IsFatalBeforeAnyHostIsTouched) {
  AddRemoteHost("node1");
  ScriptDriver wizard;
  ToLocation(wizard, kGroupRadio);
  wizard.Select(kHostList, "node1");
  wizard.Next();
  wizard.Click(kCustomDirectoryRadio);
  wizard.Type(kCustomDirectoryEdit, GetParam());
  ToSummary(wizard);
  wizard.Next();
  EXPECT_EQ(wizard.Lines(),
            (std::vector<std::string>{"Unable to create directory '" + GetParam() + "' on testhost",
                                      "Setting Hosts registry entries on all the nodes",
                                      "Unrecoverable error, halting installation", "Finished"}));
  EXPECT_FALSE(fs::exists(HostDir("node1") / "drives" / "c" / "tarvois.exe"));
  EXPECT_FALSE(KeyExists(kPackageKey));
  EXPECT_FALSE(Exists("C:\\WINNT\\system32\\atl.dll"));
}

// The cases are a drive root, the system directory, a path that reaches it through "..", a network
// share, forward slashes, a relative path and one of 303 characters.
INSTANTIATE_TEST_SUITE_P(Paths, HostileDirectoryTest,
                         ::testing::Values("C:\\", "C:\\WINNT", "C:\\tarvo\\..\\WINNT",
                                           "\\\\node1\\C$\\x", "C:/tarvo", "tarvo",
                                           "C:\\" + std::string(300, 'a')));

TEST_F(InstallRunTest, AHostileHostNameInAnEarlierGroupIsPassedOver) {
  AddRemoteHost("node1");
  WriteString(kPackageKey, nullptr, "Installed", "node1");
  WriteString(kPackageKey, "Hosts", "..|node1\\C$|" + std::string(120, 'n'), "node1");
  ScriptDriver wizard;
  InstallJoining(wizard, kLocalPlusRadio, "node1");
  EXPECT_EQ(wizard.Lines().back(), "Finished");
  EXPECT_EQ(wizard.Get(kHostList).items, (std::vector<std::string>{"testhost", "node1"}));
  EXPECT_EQ(HostsValue("testhost"), "node1" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node1"), "testhost" + std::string(1, '\0'));
}

// The service runs that must end as failures, never as a hang or a success.
class ServiceRunTest : public WizardTest {
 protected:
  ServiceRunTest() {
    AddRemoteHost("node1");
    CopyPackage();
  }
  // What the wizard copies to node1 for a run (an install moves the archives away).
  static void CopyPackage() {
    for (const char *file : {"tarvo.nt.bin.1.0.exe", "atl.dl_", "tarvois.exe"}) {
      CopyFile(file, (std::string("\\\\node1\\C$\\") + file).c_str(), FALSE);
    }
  }
};

TEST_F(ServiceRunTest, ALeftOverServiceAndALeftOverAnswerAreReplaced) {
  SC_HANDLE manager = OpenSCManager("\\\\node1", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  // Occupies the name the run needs, with a different program behind it. Creating a second service
  // of that name would fail, so the old one has to make way first.
  SC_HANDLE old =
      CreateService(manager, kServiceName, "old", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                    SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, "C:\\old.exe", nullptr, nullptr,
                    nullptr, nullptr, nullptr);
  ASSERT_NE(old, nullptr);
  // Windows keeps a deleted service until its last handle is closed, so handles left open here
  // would block the replacement.
  CloseServiceHandle(old);
  CloseServiceHandle(manager);
  // An answer left by an earlier run cannot stand for this one's.
  tarvo::platform::HKEY hive = nullptr, key = nullptr;
  ASSERT_EQ(
      tarvo::platform::RegConnectRegistry("\\\\node1", tarvo::platform::HKEY_LOCAL_MACHINE, &hive),
      ERROR_SUCCESS);
  ASSERT_EQ(
      tarvo::platform::RegCreateKeyEx(hive, kPackageKey, 0, nullptr, 0,
                                      tarvo::platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // A run that accepted an existing ISFinished could end before its own service had done any work.
  DWORD one = 1;
  tarvo::platform::RegSetValueEx(key, "ISFinished", 0, tarvo::platform::REG_DWORD,
                                 reinterpret_cast<const BYTE *>(&one), sizeof one);
  tarvo::platform::RegCloseKey(key);
  tarvo::platform::RegCloseKey(hive);
  EXPECT_EQ(RunInstallService("node1", kSourceBinaries, "C:\\tarvo", 'C'), ServiceRun::kSucceeded);
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, "node1"), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished", "node1"), std::nullopt);
  EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Drosk.exe", "node1"));
}

TEST_F(ServiceRunTest, ARefusedInstallOverAnInstalledHostFails) {
  ASSERT_EQ(RunInstallService("node1", kSourceBinaries, "C:\\tarvo", 'C'), ServiceRun::kSucceeded);
  // The service refuses a directory on a drive the host lacks and leaves the host as it was:
  // the "Installed" of the install before is no answer to this run.
  CopyPackage();
  EXPECT_EQ(RunInstallService("node1", kSourceBinaries, "E:\\tarvo", 'C'), ServiceRun::kFailed);
  EXPECT_TRUE(Exists("C:\\tarvo\\bin\\Drosk.exe", "node1"));
  EXPECT_EQ(ReadValue(kPackageKey, "ISFinished", "node1"), std::nullopt);
}

TEST_F(ServiceRunTest, AServiceThatCannotStartOrNeverAnswersFails) {
  // No program to run: the start fails and nothing is waited for.
  DeleteFile("\\\\node1\\C$\\tarvois.exe");
  EXPECT_EQ(RunInstallService("node1", kSourceBinaries, "C:\\tarvo", 'C'), ServiceRun::kFailed);
  // A program that never reports to the service control manager nor writes its answer.
  fs::copy_file(STANDIN, Real("C:\\tarvois.exe", "node1"));
  ScopedEnv hang("TARVO_STANDIN_HANG", "tarvois");
  // A service that starts but stays silent is kept apart from one that cannot start, which gave
  // kFailed above.
  EXPECT_EQ(RunInstallService("node1", kSourceBinaries, "C:\\tarvo", 'C'), ServiceRun::kNoAnswer);
  // No host called nowhere was added, and a backslash is not allowed in a host name; both fail
  // outright and do not count as unanswered.
  EXPECT_EQ(RunUninstallService("nowhere", "all", 'C'), ServiceRun::kFailed);
  EXPECT_EQ(RunUninstallService("bad\\name", "all", 'C'), ServiceRun::kFailed);
}

TEST_F(ServiceRunTest, TheInstallRunReportsAServiceThatNeverAnswers) {
  // copy_file reports an error when its target exists, so the old program on D: is removed first.
  // The copy on node1 goes too, which leaves the one on D: for the run to bring over.
  fs::remove(Real("C:\\tarvois.exe", "node1"));
  fs::remove(Real("D:\\tarvois.exe"));
  fs::copy_file(STANDIN, Real("D:\\tarvois.exe"));
  ScopedEnv hang("TARVO_STANDIN_HANG", "tarvois");
  ScriptDriver wizard;
  InstallJoining(wizard, kGroupRadio, "node1");
  std::vector<std::string> lines = wizard.Lines();
  // The silent service gets a line of its own and then counts as a failure, so node1 stays out of
  // the local Hosts value and receives none.
  std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"The install service did not answer on node1",
                                            "The install service failed on node1",
                                            "Setting Hosts registry entries on all the nodes",
                                            "Finished"}));
  EXPECT_EQ(HostsValue("testhost"), std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node1"), "<none>");
}

}  // namespace
