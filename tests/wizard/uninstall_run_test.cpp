// The uninstall run over a group installed by the wizard: the hosts chosen go, each once; the
// others keep their key and list only the members that remain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "wizard_fixture.h"

namespace {

namespace fs = std::filesystem;

class UninstallRunTest : public WizardTest {
 protected:
  // testhost, node1 and node2 installed as one group by the wizard itself.
  UninstallRunTest() {
    AddRemoteHost("node1");
    AddRemoteHost("node2");
    ScriptDriver wizard;
    ToLocation(wizard, kGroupRadio);
    wizard.Select(kHostList, "node1");
    wizard.Select(kHostList, "node2");
    wizard.Next();
    ToSummary(wizard);
    wizard.Next();
    EXPECT_EQ(HostsValue("node2"), "testhost|node1" + std::string(1, '\0'));
  }
};

TEST_F(UninstallRunTest, ASubsetWithADuplicateEntryIsUninstalledOnce) {
  WriteString(kPackageKey, "Hosts", "node1|NODE1|node2");
  ScriptDriver wizard;
  ToProgress(wizard, {"node2"}, kCompleteUninstallRadio);
  EXPECT_EQ(wizard.sheet().Button(Sheet::kNextButton).text, "&Uninstall");
  wizard.Next();
  EXPECT_EQ(wizard.Lines(),
            (std::vector<std::string>{"Uninstalling TARVO", "Uninstalling from testhost",
                                      "Uninstall service completed on testhost",
                                      "Uninstalling from node1",
                                      "Uninstall service completed on node1", "Finished"}));
  EXPECT_EQ(wizard.Get(kProgressBar).position, 100);
  EXPECT_TRUE(wizard.sheet().finished());
  for (const char *host : {"testhost", "node1"}) {
    EXPECT_FALSE(KeyExists(kPackageKey, host)) << host;
    EXPECT_FALSE(Exists("C:\\tarvois.exe", host)) << host;
    EXPECT_FALSE(Exists("C:\\tarvo", host)) << host;  // "all" takes the tree
  }
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, "node2"), Sz("Installed"));
  EXPECT_EQ(HostsValue("node2"), std::string(1, '\0'));
}

TEST_F(UninstallRunTest, SkippedAndFailedHostsStayInstalledAndListed) {
  // The group as the install left it, in one of the two orders its hosts may finish in.
  WriteString(kPackageKey, "Hosts", "node1|node2");
  DeleteValue(kCurrentVersion, "SystemRoot", "node1");
  // node2's service control manager cannot be used, so its service cannot run.
  fs::remove_all(HostDir("node2") / "scm");
  std::ofstream(HostDir("node2") / "scm") << "x";
  ScriptDriver wizard;
  ToProgress(wizard, {}, kMinimalUninstallRadio);
  wizard.Next();
  EXPECT_EQ(wizard.Lines(),
            (std::vector<std::string>{
                "Uninstalling TARVO", "Uninstalling from testhost",
                "Uninstall service completed on testhost", "Uninstalling from node1",
                "Unable to reach the root drive on node1", "The uninstall service failed on node1",
                "Uninstalling from node2", "Unable to run the Installer service on node2",
                "The uninstall service failed on node2", "Finished"}));
  EXPECT_FALSE(KeyExists(kPackageKey));
  EXPECT_TRUE(Exists("C:\\tarvo"));  // "minimal" leaves the tree
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, "node1"), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, nullptr, "node2"), Sz("Installed"));
  EXPECT_FALSE(Exists("C:\\tarvois.exe", "node2"));
  EXPECT_EQ(HostsValue("node1"), "node2" + std::string(1, '\0'));
  EXPECT_EQ(HostsValue("node2"), "node1" + std::string(1, '\0'));
}

// A service that never answers is told so, as the install tells it, before the host's result;
// the host keeps its key.
TEST_F(UninstallRunTest, AServiceThatNeverAnswersIsReportedAsFailed) {
  fs::remove(Real("D:\\tarvois.exe"));
  fs::copy_file(STANDIN, Real("D:\\tarvois.exe"));
  ScopedEnv hang("TARVO_STANDIN_HANG", "tarvois");
  ScriptDriver wizard;
  ToProgress(wizard, {"node1", "node2"}, kMinimalUninstallRadio);
  wizard.Next();
  EXPECT_EQ(wizard.Lines(),
            (std::vector<std::string>{"Uninstalling TARVO", "Uninstalling from testhost",
                                      "Unable to run the Installer service on testhost",
                                      // the service's program still runs
                                      "Unable to delete 'C:\\tarvois.exe'",
                                      "The install service did not answer on testhost",
                                      "The uninstall service failed on testhost", "Finished"}));
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
}

// The wizard's own install of this host records what it laid down, as the installer does: a
// directory that was there before keeps its own files after a complete uninstall.
TEST_F(WizardTest, ACompleteUninstallKeepsWhatAnExistingDirectoryHeld) {
  WriteFile("C:\\Program Files\\notes.txt", "mine");
  ScriptDriver install;
  ToLocation(install, kLocalRadio);
  install.Click(kCustomDirectoryRadio);
  install.Type(kCustomDirectoryEdit, "C:\\Program Files");
  ToSummary(install);
  install.Next();
  ASSERT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  ASSERT_TRUE(Exists("C:\\Program Files\\lib"));

  ScriptDriver uninstall;
  ToProgress(uninstall, {}, kCompleteUninstallRadio);
  uninstall.Next();
  EXPECT_TRUE(Exists("C:\\Program Files\\notes.txt"));
  for (const char *theirs : {"bin", "lib", "include", "mpid"}) {
    EXPECT_FALSE(Exists(std::string("C:\\Program Files\\") + theirs)) << theirs;
  }
  EXPECT_FALSE(KeyExists(kPackageKey));
}

}  // namespace
