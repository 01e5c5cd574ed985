// The pages of the install and uninstall paths: navigation, what the archives allow, the
// Job Server and Select Host checks and the Summary's text.
#include <gtest/gtest.h>

#include <filesystem>

#include "wizard_fixture.h"

namespace {

namespace fs = std::filesystem;

using PagesTest = WizardTest;

// Every action and location, forward to the last page of its path and back to Welcome.
struct PathCase {
  int action;    // kInstallRadio or kUninstallRadio
  int location;  // radio of the Location page, 0 for none
  // Expected captions from Welcome to the last page; the test presses Next once less than their
  // number, so the six pages of the 1019 path take five.
  std::vector<std::string> pages;
};

class NavigationTest : public WizardTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(NavigationTest, GoesForwardAndBackThroughTheSamePages) {
  const PathCase &c = GetParam();
  AddRemoteHost("node1");
  WriteString(kPackageKey, nullptr, "Installed", "node1");
  ScriptDriver wizard;
  wizard.Start();
  std::vector<std::string> seen = {wizard.Page()};
  wizard.Click(c.action);
  for (size_t step = 1; step < c.pages.size(); ++step) {
    if (wizard.Page() == "Location") wizard.Click(c.location);
    if (wizard.Page() == "Select Host") wizard.Type(kPickedHostEdit, "node1");
    if (wizard.Page() == "TARVO Job Server") {
      wizard.Type(kAccountEdit, "LAB\\jobs");
      wizard.Type(kPasswordEdit, "pw");
      wizard.Type(kConfirmEdit, "pw");
    }
    wizard.Next();
    seen.push_back(wizard.Page());
  }
  EXPECT_EQ(seen, c.pages);
  std::string last_next = c.action == kInstallRadio ? "&Install" : "&Uninstall";
  EXPECT_EQ(wizard.sheet().Button(Sheet::kNextButton).text, last_next);
  std::vector<std::string> back = {wizard.Page()};
  while (wizard.PageIndex() != kWelcomePage) {
    wizard.Back();
    back.push_back(wizard.Page());
    ASSERT_LE(back.size(), c.pages.size());
  }
  EXPECT_EQ(back, std::vector<std::string>(c.pages.rbegin(), c.pages.rend()));
  EXPECT_EQ(wizard.sheet().Button(Sheet::kNextButton).text, "&Next >");
  EXPECT_FALSE(wizard.sheet().Button(Sheet::kBackButton).enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NavigationTest,
    ::testing::Values(
        PathCase{kInstallRadio,
                 kLocalRadio,
                 {"Welcome", "Target", "Location", "Configuration", "TARVO Job Server", "Summary"}},
        PathCase{kInstallRadio,
                 kGroupRadio,
                 {"Welcome", "Target", "Location", "Remote Hosts", "Configuration",
                  "TARVO Job Server", "Summary"}},
        PathCase{kInstallRadio,
                 kLocalPlusRadio,
                 {"Welcome", "Target", "Location", "Select Host", "Configuration",
                  "TARVO Job Server", "Summary"}},
        PathCase{kUninstallRadio, 0, {"Welcome", "Uninstall", "Summary", "Progress"}}));

TEST_F(PagesTest, TheWelcomePageOffersUninstallAloneWithoutArchivesAndHidesHelp) {
  fs::remove(Real("D:\\tarvo.nt.bin.1.0.exe"));
  ScriptDriver wizard;
  wizard.Start();
  EXPECT_EQ(wizard.sheet().m_archivesAvailable, 0);
  EXPECT_FALSE(wizard.Get(kInstallRadio).enabled);
  EXPECT_TRUE(wizard.Get(kUninstallRadio).checked);
  const Control &help = wizard.sheet().Button(Sheet::kHelpButton);
  EXPECT_EQ(help.text, "Don't touch");
  EXPECT_FALSE(help.enabled);
  EXPECT_FALSE(help.visible);
  wizard.Click(kReadMeButton);
  ASSERT_EQ(wizard.boxes().size(), 1u);
  EXPECT_EQ(wizard.boxes()[0].text, "There is no readme.txt file in the current directory");
  EXPECT_EQ(wizard.boxes()[0].title, "Note");
  wizard.Next();
  EXPECT_EQ(wizard.Page(), "Uninstall");
}

// The archives count in order, a directory of an archive's name not at all; the Configuration
// page allows what they hold.
struct ArchiveCase {
  // Files to create in D:\; a name ending in a slash is made as a directory instead.
  std::vector<std::string> present;
  int available;
  bool sources_enabled;
  // State of 1047 once 1023 has been switched off and on. Where the sources are disabled the
  // toggle is skipped, and this is simply the state on arrival.
  bool full_enabled_after_toggle;
  const char *summary_source;
};

class ArchiveTest : public WizardTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveTest, LimitTheSourceChoices) {
  const ArchiveCase &c = GetParam();
  for (const char *archive : kArchives) fs::remove(Real(std::string("D:\\") + archive));
  for (const std::string &name : c.present) {
    if (name.ends_with("/")) {
      fs::create_directories(Real("D:\\" + name.substr(0, name.size() - 1)));
    } else {
      WriteFile("D:\\" + name);
    }
  }
  ScriptDriver wizard;
  EXPECT_EQ(wizard.sheet().m_archivesAvailable, c.available);
  ToLocation(wizard, kLocalRadio);
  ASSERT_EQ(wizard.Page(), "Configuration");
  EXPECT_EQ(wizard.Get(kSourceCodeCheck).enabled, c.sources_enabled);
  EXPECT_EQ(wizard.Get(kLocalHostOnlyRadio).enabled, c.sources_enabled);
  if (c.sources_enabled) {
    wizard.Click(kSourceCodeCheck);  // off
    EXPECT_FALSE(wizard.Get(kFullSourceCheck).enabled);
    EXPECT_FALSE(wizard.Get(kLocalHostOnlyRadio).enabled);
    wizard.Click(kSourceCodeCheck);  // on again
  }
  EXPECT_EQ(wizard.Get(kFullSourceCheck).enabled, c.full_enabled_after_toggle);
  if (c.full_enabled_after_toggle) wizard.Click(kFullSourceCheck);
  ToSummary(wizard);
  EXPECT_NE(wizard.Get(kSummaryEdit).text.find(c.summary_source), std::string::npos)
      << wizard.Get(kSummaryEdit).text;
}

// The second case shows that counting stops at the first gap: bin is a file, min is a directory,
// so the count is 1 and the src file after it adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveTest,
    ::testing::Values(
        ArchiveCase{{"tarvo.nt.bin.1.0.exe"}, 1, false, false, ": None\r\n"},
        ArchiveCase{{"tarvo.nt.bin.1.0.exe", "tarvo.nt.min.1.0.exe/", "tarvo.nt.src.1.0.exe"},
                    1,
                    false,
                    false,
                    ": None\r\n"},
        ArchiveCase{{"tarvo.nt.bin.1.0.exe", "tarvo.nt.min.1.0.exe"},
                    2,
                    true,
                    false,
                    ": Minimum source, local host only\r\n"},
        ArchiveCase{{"tarvo.nt.bin.1.0.exe", "tarvo.nt.min.1.0.exe", "tarvo.nt.src.1.0.exe"},
                    3,
                    true,
                    true,
                    ": Full source, local host only\r\n"}));

TEST_F(PagesTest, TheSummaryTextAndHostListStandByteForByte) {
  AddRemoteHost("node1");
  AddRemoteHost("node2");
  ScriptDriver wizard;
  ToLocation(wizard, kGroupRadio);
  ASSERT_EQ(wizard.Page(), "Remote Hosts");
  EXPECT_EQ(wizard.Get(kHostList).items, (std::vector<std::string>{"node1", "node2", "testhost"}));
  EXPECT_EQ(wizard.Get(kHostList).SelectedItems(), std::vector<std::string>{"testhost"});
  wizard.Select(kHostList, "node2");
  wizard.Next();
  // All hosts first, then back and the local host only: the other hosts get binaries only.
  wizard.Click(kAllHostsRadio);
  wizard.Click(kCustomDirectoryRadio);
  wizard.Type(kCustomDirectoryEdit, "D:\\apps\\tarvo");
  ToSummary(wizard);
  EXPECT_EQ(wizard.Get(kSummaryEdit).text,
            "Target\t\t\t: Windows NT 4.0\r\n"
            "JobServer account\t\t: LAB\\jobs\r\n"
            "Source Code\t\t: Minimum source, all hosts\r\n"
            "Directory\t\t\t: D:\\apps\\tarvo\r\n");
  auto &summary = wizard.sheet().Get<CSummaryPage>(kSummaryPage);
  EXPECT_EQ(summary.m_remoteSourceMode, kSourceMinimal);
  wizard.Back();
  wizard.Back();
  wizard.Click(kLocalHostOnlyRadio);
  wizard.Click(kDefaultDirectoryRadio);
  EXPECT_FALSE(wizard.Get(kCustomDirectoryEdit).enabled);
  ToSummary(wizard);
  EXPECT_EQ(wizard.Get(kSummaryEdit).text,
            "Target\t\t\t: Windows NT 4.0\r\n"
            "JobServer account\t\t: LAB\\jobs\r\n"
            "Source Code\t\t: Minimum source, local host only\r\n"
            "Directory\t\t\t: \\tarvo\r\n");
  EXPECT_EQ(summary.m_localSourceMode, kSourceMinimal);
  EXPECT_EQ(summary.m_remoteSourceMode, kSourceBinaries);
  EXPECT_STREQ(summary.m_directory, "");
  EXPECT_EQ(wizard.Get(kHostList).items, (std::vector<std::string>{"testhost", "node2"}));
  EXPECT_FALSE(wizard.Get(kMessageList).visible);
  EXPECT_FALSE(wizard.Get(kProgressBar).visible);
}

TEST_F(PagesTest, TheLocalHostInAnotherCaseIsListedOnce) {
  AddRemoteHost("node1");
  ScopedEnv local("TARVO_HOST", "TestHost");
  ScriptDriver wizard;
  ToLocation(wizard, kGroupRadio);
  wizard.Select(kHostList, "node1");
  wizard.Next();
  ToSummary(wizard);
  EXPECT_EQ(wizard.Get(kHostList).items, (std::vector<std::string>{"TestHost", "node1"}));
}

// The Job Server page's checks, in order, each keeping the user on the page.
struct AccountCase {
  const char *account;
  const char *password;
  const char *confirm;
  // Replies queued for Yes/No questions. Cases that expect an error box or no box leave this
  // empty, so an unexpected question fails the test in the driver.
  std::vector<int> answers;
  // Null when no box may appear; the title is then not looked at.
  const char *box_text;
  const char *box_title;
  const char *page_after;
};

class JobServerTest : public WizardTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(JobServerTest, ChecksTheAccountAndPasswords) {
  const AccountCase &c = GetParam();
  ScriptDriver wizard;
  ToLocation(wizard, kLocalRadio);
  wizard.Next();
  ASSERT_EQ(wizard.Page(), "TARVO Job Server");
  EXPECT_TRUE(wizard.Get(kPasswordEdit).password);
  wizard.Type(kAccountEdit, c.account);
  wizard.Type(kPasswordEdit, c.password);
  wizard.Type(kConfirmEdit, c.confirm);
  for (int answer : c.answers) wizard.Answer(answer);
  wizard.Next();
  auto boxes = wizard.TakeBoxes();
  if (c.box_text) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box_text);
    EXPECT_EQ(boxes[0].title, c.box_title);
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  EXPECT_EQ(wizard.Page(), c.page_after);
}

// The text quotes the account, so it fits only the cases that type jobs.
constexpr const char *kNoDomain =
    "It appears you haven't entered an account in the form Domain\\Account.\r\n"
    "You entered 'jobs'.\r\nAre you sure you wish to use this account?";

// Each failing case breaks one rule only, so one box is expected. The passwords a and A differ, so
// the comparison respects case; two empty passwords match and pass without a box. The account
// without a domain is a question, not an error: IDNO stays on the page, IDYES goes on to Summary.
INSTANTIATE_TEST_SUITE_P(
    Accounts, JobServerTest,
    ::testing::Values(AccountCase{"",
                                  "a",
                                  "a",
                                  {},
                                  "You must enter an account or select Create MPI_User",
                                  "Error",
                                  "TARVO Job Server"},
                      AccountCase{"LAB\\jobs",
                                  "a",
                                  "A",
                                  {},
                                  "The passwords don't match, please re-enter them",
                                  "Error",
                                  "TARVO Job Server"},
                      AccountCase{
                          "jobs", "a", "a", {IDNO}, kNoDomain, "Warning", "TARVO Job Server"},
                      AccountCase{"jobs", "a", "a", {IDYES}, kNoDomain, "Warning", "Summary"},
                      AccountCase{"LAB\\jobs", "", "", {}, nullptr, nullptr, "Summary"}));

TEST_F(PagesTest, SelectHostTakesOnlyAHostWithThePackage) {
  AddRemoteHost("node1");
  AddRemoteHost("node2");
  WriteString(kPackageKey, nullptr, "installed", "node2");
  WriteString(kPackageKey, "Hosts", "node1|other", "node2");
  ScriptDriver wizard;
  ToLocation(wizard, kLocalPlusRadio);
  ASSERT_EQ(wizard.Page(), "Select Host");
  EXPECT_EQ(wizard.Get(kHostList).SelectedIndex(), -1);
  wizard.Next();
  wizard.Type(kPickedHostEdit, "node1");
  wizard.Next();
  wizard.Type(kPickedHostEdit, "bad\\name");
  wizard.Next();
  wizard.Select(kHostList, "node2");
  EXPECT_EQ(wizard.Get(kPickedHostEdit).text, "node2");
  wizard.Next();
  auto boxes = wizard.TakeBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Please select a host");
  EXPECT_EQ(boxes[0].title, "No host selected");
  EXPECT_EQ(boxes[1].text, "TARVO is not installed on node1");
  EXPECT_EQ(boxes[1].title, "Please select another host");
  EXPECT_EQ(boxes[2].text, "TARVO is not installed on bad\\name");
  EXPECT_EQ(wizard.Page(), "Configuration");
  EXPECT_STREQ(wizard.sheet().Get<CPrevInstallPickPage>(kPrevInstallPickPage).m_hostsValue,
               "node1|other");
  wizard.Back();
  EXPECT_EQ(wizard.Page(), "Select Host");
  wizard.Back();
  EXPECT_EQ(wizard.Page(), "Location");
}

TEST_F(PagesTest, TheUninstallPageListsThisComputerAndItsGroupAllChosen) {
  ScriptDriver first;
  first.Start();
  first.Click(kUninstallRadio);
  first.Next();
  EXPECT_EQ(first.Get(kHostList).items, std::vector<std::string>{"testhost"});
  EXPECT_EQ(first.Get(kHostList).SelectedItems(), std::vector<std::string>{"testhost"});

  WriteString(kPackageKey, "Hosts", "node1||NODE1|node2");
  ScriptDriver wizard;
  wizard.Start();
  wizard.Click(kUninstallRadio);
  wizard.Next();
  EXPECT_EQ(wizard.Get(kHostList).SelectedItems(),
            (std::vector<std::string>{"testhost", "node1", "NODE1", "node2"}));
}

}  // namespace
