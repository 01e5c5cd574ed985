// The sheet and the pages of the install path up to the Summary page's display.
#include <cstdio>
#include <cstring>

#include "host/child_process.h"
#include "host/files.h"
#include "host/host_list.h"
#include "platform/handle.h"
#include "platform/host_state.h"
#include "wizard/install_sheet.h"
#include "wizard/remote_key.h"

namespace tp = tarvo::platform;

namespace {

Control MakeControl(int id, ControlKind kind, const std::string &text = "") {
  Control c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  return c;
}

}  // namespace

// Carries kNoId, as no page needs to find a plain text again.
Control StaticText(const std::string &text) {
  return MakeControl(kNoId, ControlKind::kStatic, text);
}

Control Radio(int id, const std::string &text, bool group_start) {
  Control c = MakeControl(id, ControlKind::kRadio, text);
  c.group_start = group_start;
  return c;
}

Control CheckBox(int id, const std::string &text) {
  return MakeControl(id, ControlKind::kCheckBox, text);
}

Control Edit(int id) { return MakeControl(id, ControlKind::kEdit); }

Control ListBox(int id, bool multiple) {
  Control c = MakeControl(id, ControlKind::kListBox);
  c.multiple = multiple;
  return c;
}

Control Button(int id, const std::string &text) {
  return MakeControl(id, ControlKind::kPushButton, text);
}

Control Progress(int id) { return MakeControl(id, ControlKind::kProgress); }

// The cast is unchecked: it holds only for pages that belong to a CInstallSheet, as those added in
// its constructor do.
CInstallSheet &SheetOf(const Page &page) { return static_cast<CInstallSheet &>(page.sheet()); }

// For the way back from a page that renamed the Next button, as the Summary page does with
// "&Install".
Navigation RestoreNextAndGoBack(Page &page) {
  page.sheet().SetWizardButtons(true, true);
  page.sheet().SetNextText("&Next >");
  return Navigation::Default();
}

namespace {

// A directory of that name does not count as the file.
bool FileInCurrentDirectory(const char *name) {
  DWORD attributes = GetFileAttributes(name);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Fills a list with the domain's hosts. On the Remote Hosts page the local computer is then
// selected; with no host found it stands alone.
void EnumerateHosts(Page &page, Control &list, bool select_local) {
  std::vector<std::string> hosts;
  if (DWORD error = tarvo::host::ListDomainHosts(&hosts)) {
    page.sheet().MessageBox("error: " + std::to_string(error),
                            "Unable to retrieve network host names", MessageStyle::kOk);
    return;
  }
  std::string local = tp::LocalHostName();
  list.ClearItems();
  int local_index = -1;
  for (const std::string &host : hosts) {
    list.AddItem(host);
    if (SameHostName(host, local)) local_index = static_cast<int>(list.items.size()) - 1;
  }
  if (hosts.empty()) {
    list.AddItem(local);
    local_index = 0;
  }
  if (select_local) list.SelectOnly(local_index);
}

}  // namespace

// The order of the pages matters wherever a page returns Navigation::Default(): GROUP on the
// Location page goes on to Remote Hosts, the next one added, while LOCAL has to name the
// Configuration page to skip it.
CInstallSheet::CInstallSheet() : Sheet("TARVO Installation") {
  AddPage(std::make_unique<CWelcomePage>());
  AddPage(std::make_unique<CTargetPage>());
  AddPage(std::make_unique<CLocationPage>());
  AddPage(std::make_unique<CHostsPage>());
  AddPage(std::make_unique<CConfigPage>());
  AddPage(std::make_unique<CJobServerPage>());
  AddPage(std::make_unique<CSummaryPage>());
  AddPage(std::make_unique<CUninstallPage>());
  AddPage(std::make_unique<CUninstallSummaryPage>());
  AddPage(std::make_unique<CUninstallProgressPage>());
  AddPage(std::make_unique<CPrevInstallPickPage>());
  // Each archive counts only when those before it are there.
  for (const char *archive : kArchives) {
    // Stops at the first gap: with the first and third archives present but not the second, the
    // count is 1.
    if (!FileInCurrentDirectory(archive)) break;
    ++m_archivesAvailable;
  }
}

CWelcomePage::CWelcomePage() : Page(106, "Welcome") {
  Add(
      StaticText("This setup tool will install TARVO on the local host and/or a group of NT "
                 "machines on the network"));
  Add(Radio(kInstallRadio, "Install", true));
  Add(Radio(kUninstallRadio, "Uninstall"));
  Add(Button(kReadMeButton, "Read Me"));
  Add(
      StaticText("It is advised to read at least the requirements for installation before "
                 "continuing."));
}

void CWelcomePage::OnInitDialog() {
  if (SheetOf(*this).m_archivesAvailable == 0) {
    Get(kInstallRadio).enabled = false;
    m_nAction = 1;
  }
  Load();
}

void CWelcomePage::OnSetActive() {
  sheet().SetWizardButtons(false, true);
  // The button is found by its caption. Once renamed it no longer matches, so a later return to
  // this page does not change it again.
  for (Control &control : sheet().buttons()) {
    if (control.text.find("Help") != std::string::npos) {
      control.text = "Don't touch";
      control.enabled = false;
      break;
    }
  }
}

void CWelcomePage::OnClicked(int id) {
  if (id == kReadMeButton) OnReadMe();
}

void CWelcomePage::OnReadMe() {
  if (!FileInCurrentDirectory("Readme.txt")) {
    sheet().MessageBox("There is no readme.txt file in the current directory", "Note",
                       MessageStyle::kOk);
    return;
  }
  // A front end with a viewer of its own shows the file there.
  if (sheet().ShowTextFile("Readme.txt")) return;
  char command[] = "notepad Readme.txt";
  STARTUPINFO startup{};
  GetStartupInfo(&startup);
  PROCESS_INFORMATION process{};
  if (CreateProcess(nullptr, command, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                    &startup, &process)) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
}

// Save comes first, so that m_nAction holds the button chosen now and not the one from the last
// exchange.
Navigation CWelcomePage::OnWizardNext() {
  Save();
  sheet().SetWizardButtons(true, true);
  return m_nAction == 1 ? Navigation::To(kUninstallPage) : Navigation::Default();
}

CTargetPage::CTargetPage() : Page(107, "Target") {
  Add(StaticText("What is the target operating system?"));
  Add(Radio(kWindows2000Radio, "Windows 2000", true));
  Add(Radio(kWindowsNT4Radio, "Windows NT 4.0"));
  Add(
      StaticText("All computers must be running Windows 2000.  This version is not backwards "
                 "compatable. This version takes advantage of Windows 2000 security features "
                 "allowing processes to be launched without passing passwords over the network"));
  Add(
      StaticText("This version works with Windows NT 4.0 and Windows 2000.  This version "
                 "requires user names and passwords to be passed around and process launch "
                 "time.  The security level can be set so that this information is encrypted."));
}

void CTargetPage::OnSetActive() { Get(kWindows2000Radio).enabled = false; }

Navigation CTargetPage::OnWizardNext() {
  Save();
  return Navigation::Default();
}

CLocationPage::CLocationPage() : Page(108, "Location") {
  Add(Radio(kLocalRadio, "LOCAL", true));
  Add(Radio(kGroupRadio, "GROUP"));
  Add(Radio(kLocalPlusRadio, "LOCAL +"));
  Add(StaticText("Install on local host only")).under = kLocalRadio;
  Add(StaticText("Install on serveral machines on the network including the local host")).under =
      kGroupRadio;
  Add(StaticText("Install on the local host and add to previous group installation")).under =
      kLocalPlusRadio;
}

// Only GROUP takes the default way to the host list. LOCAL needs no other hosts, and LOCAL + first
// asks for a member of the earlier installation.
Navigation CLocationPage::OnWizardNext() {
  Save();
  if (m_nLocation == kLocal) return Navigation::To(kConfigPage);
  if (m_nLocation == kLocalPlus) return Navigation::To(kPrevInstallPickPage);
  return Navigation::Default();
}

CHostsPage::CHostsPage() : Page(111, "Remote Hosts") {
  Add(StaticText("Select the hosts you want to install on:"));
  Add(ListBox(kHostList, true));
  Add(Button(kRefreshButton, "Refresh"));
}

void CHostsPage::OnInitDialog() {
  Load();
  OnRefresh();
}

void CHostsPage::OnRefresh() { EnumerateHosts(*this, Get(kHostList), true); }

void CHostsPage::OnClicked(int id) {
  if (id == kRefreshButton) OnRefresh();
}

// The Summary page later reads the chosen hosts straight from this page's list box.
Navigation CHostsPage::OnWizardNext() {
  Save();
  return Navigation::Default();
}

CConfigPage::CConfigPage() : Page(109, "Configuration") {
  Add(CheckBox(kRuntimeCheck)).enabled = false;
  Add(StaticText("Runtime exe's and dll's (required)")).beside = kRuntimeCheck;
  // The box that switches the sources on sits where the group's name is.
  Control group = StaticText("Source Code");
  group.kind = ControlKind::kGroupBox;
  group.beside = kSourceCodeCheck;
  Add(group);
  Add(CheckBox(kSourceCodeCheck));
  Add(CheckBox(kMinimumSourceCheck)).enabled = false;
  Control minimum = Edit(kMinimumSourceEdit);
  minimum.read_only = true;
  minimum.beside = kMinimumSourceCheck;
  Add(minimum);
  Add(CheckBox(kFullSourceCheck, "Full source"));
  Add(Radio(kLocalHostOnlyRadio, "Local host only", true));
  Add(Radio(kAllHostsRadio, "All hosts"));
  Add(StaticText("Select the file configuration you want to be installed on the machines."));
  Add(StaticText("Select the directory to install to:"));
  Add(Radio(kDefaultDirectoryRadio, "\\tarvo", true));
  Add(Radio(kCustomDirectoryRadio, "Custum"));
  Add(Edit(kCustomDirectoryEdit)).enabled = false;
  Add(StaticText("Note: The directory must be able to be created on each node"));
}

void CConfigPage::Exchange(bool save) {
  ExchangeCheck(save, kRuntimeCheck, &m_bRuntime);
  ExchangeCheck(save, kSourceCodeCheck, &m_bSourceCode);
  ExchangeRadio(save, kLocalHostOnlyRadio, &m_nSourceScope);
  ExchangeRadio(save, kDefaultDirectoryRadio, &m_nDirectoryChoice);
  ExchangeText(save, kCustomDirectoryEdit, &m_strCustomDirectory);
  ExchangeCheck(save, kFullSourceCheck, &m_bFullSource);
  ExchangeCheck(save, kMinimumSourceCheck, &m_bMinimumSource);
  ExchangeText(save, kMinimumSourceEdit, &m_strMinimumSource);
}

void CConfigPage::OnInitDialog() {
  int archives = SheetOf(*this).m_archivesAvailable;
  if (archives == 1) {
    m_bSourceCode = 0;
    for (int id : {kSourceCodeCheck, kLocalHostOnlyRadio, kAllHostsRadio, kFullSourceCheck,
                   kMinimumSourceEdit}) {
      Get(id).enabled = false;
    }
  } else if (archives == 2) {
    m_bFullSource = 0;
    Get(kFullSourceCheck).enabled = false;
  }
  Load();
}

void CConfigPage::OnClicked(int id) {
  Save();
  if (id == kSourceCodeCheck) {
    for (int source_id : {kLocalHostOnlyRadio, kAllHostsRadio, kMinimumSourceEdit}) {
      Get(source_id).enabled = m_bSourceCode != 0;
    }
    Get(kFullSourceCheck).enabled = m_bSourceCode && SheetOf(*this).m_archivesAvailable == 3;
  } else if (id == kDefaultDirectoryRadio && m_nDirectoryChoice == 0) {
    Get(kCustomDirectoryEdit).enabled = false;
  } else if (id == kCustomDirectoryRadio && m_nDirectoryChoice == 1) {
    Get(kCustomDirectoryEdit).enabled = true;
  }
}

// Mirrors the jumps made going forward, so that Back returns to the page the user came from:
// Location for LOCAL, the host pick for LOCAL +, and Remote Hosts for GROUP.
Navigation CConfigPage::OnWizardBack() {
  int location = SheetOf(*this).Get<CLocationPage>(kLocationPage).m_nLocation;
  if (location == kLocal) return Navigation::To(kLocationPage);
  if (location == kLocalPlus) return Navigation::To(kPrevInstallPickPage);
  return Navigation::Default();
}

Navigation CConfigPage::OnWizardNext() {
  Save();
  return Navigation::Default();
}

CJobServerPage::CJobServerPage() : Page(110, "TARVO Job Server") {
  Add(
      StaticText("Windows NT 4.0 does not allow processes running with the SYSTEM token to "
                 "access network resources. For that reason the Job Server must run under an "
                 "account on the domain.  Please enter the information for an account that the "
                 "server can run as."));
  Add(StaticText("Account to run TARVO Job Server as: 'Domain\\User'"));
  Add(Radio(kExistingAccountRadio, "Existing Account:", true));
  Add(Edit(kAccountEdit));
  Add(Radio(kCreateUserRadio, "Create a domain user called MPI_User")).enabled = false;
  Add(StaticText("Password:"));
  Add(Edit(kPasswordEdit)).password = true;
  Add(StaticText("Confirm:"));
  Add(Edit(kConfirmEdit)).password = true;
}

void CJobServerPage::Exchange(bool save) {
  ExchangeText(save, kAccountEdit, &m_strAccount);
  for (auto [id, secret] :
       {std::pair{kPasswordEdit, &m_strPassword}, std::pair{kConfirmEdit, &m_strConfirm}}) {
    if (save) {
      secret->Assign(Get(id).text);
    } else {
      WipeString(&Get(id).text);
      Get(id).text = secret->Reveal();
    }
  }
}

void CJobServerPage::ForgetPassword() {
  m_strPassword.Clear();
  m_strConfirm.Clear();
  WipeString(&Get(kPasswordEdit).text);
  WipeString(&Get(kConfirmEdit).text);
}

void CJobServerPage::OnClicked(int id) {
  Save();
  if (id == kExistingAccountRadio && m_nAccountKind == 0) Get(kAccountEdit).enabled = true;
  if (id == kCreateUserRadio && m_nAccountKind == 1) Get(kAccountEdit).enabled = false;
}

Navigation CJobServerPage::OnWizardNext() {
  Save();
  if (m_strAccount.empty()) {
    sheet().MessageBox("You must enter an account or select Create MPI_User", "Error",
                       MessageStyle::kOk);
    return Navigation::Stay();
  }
  // Two empty passwords are equal and pass.
  if (!(m_strPassword == m_strConfirm)) {
    sheet().MessageBox("The passwords don't match, please re-enter them", "Error",
                       MessageStyle::kOk);
    return Navigation::Stay();
  }
  // An account without a backslash is only questioned, since the user may mean it: "User" asks
  // first, "Domain\User" goes straight on. Any answer but Yes keeps the page open.
  if (m_strAccount.find('\\') == std::string::npos) {
    std::string question =
        "It appears you haven't entered an account in the form Domain\\Account.\r\n"
        "You entered '" +
        m_strAccount + "'.\r\nAre you sure you wish to use this account?";
    if (sheet().MessageBox(question, "Warning", MessageStyle::kYesNo) != IDYES) {
      return Navigation::Stay();
    }
  }
  return Navigation::Default();
}

CPrevInstallPickPage::CPrevInstallPickPage() : Page(135, "Select Host") {
  Add(StaticText("Select a host that is part of a previous Group installation:"));
  Add(ListBox(kHostList, false));
  Add(Edit(kPickedHostEdit));
}

void CPrevInstallPickPage::OnInitDialog() {
  Load();
  EnumerateHosts(*this, Get(kHostList), false);
}

void CPrevInstallPickPage::OnSelChange(int id) {
  if (id != kHostList) return;
  Save();
  Control &list = Get(kHostList);
  if (int index = list.SelectedIndex(); index >= 0) m_strPickedHost = list.items[index];
  Load();
}

// Leaves the page only for a host where an installation is found, and takes over that host's Hosts
// value on the way. An empty name or a host without one keeps the user here.
Navigation CPrevInstallPickPage::OnWizardNext() {
  Save();
  if (m_strPickedHost.empty()) {
    sheet().MessageBox("Please select a host", "No host selected", MessageStyle::kOk);
    return Navigation::Stay();
  }
  if (IsInstalledOnHost(m_strPickedHost.c_str())) {
    ReadHostsValue(m_strPickedHost.c_str(), m_hostsValue);
    return Navigation::To(kConfigPage);
  }
  sheet().MessageBox("TARVO is not installed on " + m_strPickedHost, "Please select another host",
                     MessageStyle::kOk);
  return Navigation::Stay();
}

CSummaryPage::CSummaryPage() : Page(131, "Summary") {
  Control text = Edit(kSummaryEdit);
  text.read_only = true;
  Add(text);
  Add(StaticText("Hosts to install on:"));
  Add(ListBox(kHostList, false)).enabled = false;
  Add(ListBox(kMessageList, false)).visible = false;
  Add(Progress(kProgressBar)).visible = false;
}

void CSummaryPage::OnSetActive() {
  CInstallSheet &all = SheetOf(*this);
  const auto &config = all.Get<CConfigPage>(kConfigPage);
  Get(kProgressBar).visible = false;
  Get(kMessageList).visible = false;
  sheet().SetNextText("&Install");
  const char *target =
      all.Get<CTargetPage>(kTargetPage).m_nTarget != 0 ? "Windows NT 4.0" : "Windows 2000";
  const char *source = "None";
  m_localSourceMode = m_remoteSourceMode = kSourceBinaries;
  if (config.m_bSourceCode) {
    m_localSourceMode = config.m_bFullSource ? kSourceFull : kSourceMinimal;
    bool full = m_localSourceMode == kSourceFull;
    if (config.m_nSourceScope == 1) {
      m_remoteSourceMode = m_localSourceMode;
      source = full ? "Full source, all hosts" : "Minimum source, all hosts";
    } else {
      source = full ? "Full source, local host only" : "Minimum source, local host only";
    }
  }
  std::string directory = "\\tarvo";
  m_directory[0] = '\0';
  if (config.m_nDirectoryChoice == 1) {
    // The member is a path buffer: a longer text is cut here and refused by the run.
    std::snprintf(m_directory, sizeof m_directory, "%s", config.m_strCustomDirectory.c_str());
    directory = config.m_strCustomDirectory;
  }
  m_strSummary = std::string("Target\t\t\t: ") + target + "\r\n" +
                 "JobServer account\t\t: " + all.Get<CJobServerPage>(kJobServerPage).m_strAccount +
                 "\r\n" + "Source Code\t\t: " + source + "\r\n" + "Directory\t\t\t: " + directory +
                 "\r\n";
  Control &hosts = Get(kHostList);
  hosts.ClearItems();
  std::string local = tp::LocalHostName();
  hosts.AddItem(local);
  if (all.Get<CLocationPage>(kLocationPage).m_nLocation == kGroup) {
    for (const std::string &host : all.page(kHostsPage).Get(kHostList).SelectedItems()) {
      // The local computer in another case is still this computer: never installed twice.
      if (!SameHostName(host, local)) hosts.AddItem(host);
    }
  }
  Load();
}

// The Next button still reads "&Install" and must get its usual caption back.
Navigation CSummaryPage::OnWizardBack() { return RestoreNextAndGoBack(*this); }
