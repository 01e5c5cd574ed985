// The setup wizard's sheet and its eleven pages, in index order. The pages hold what the
// user chose; the runs (install_run.cpp, uninstall_pages.cpp) read it through the sheet.
#pragma once

#include <string>

#include "installer/names.h"
#include "wizard/control_ids.h"
#include "wizard/host_names.h"
#include "wizard/secret.h"
#include "wizard/sheet.h"

// The values are the positions passed to the sheet's Get, so the order must match that of the
// sheet's pages. kPageCount must stay last to equal their number.
enum PageIndex {
  kWelcomePage,
  kTargetPage,
  kLocationPage,
  kHostsPage,
  kConfigPage,
  kJobServerPage,
  kSummaryPage,
  kUninstallPage,
  kUninstallSummaryPage,
  kUninstallProgressPage,
  kPrevInstallPickPage,
  kPageCount
};

// Stored in m_nLocation through the radio group, so the values must follow the order of its
// buttons. With kLocalPlus the install run also merges the group of an earlier installation.
enum Location { kLocal = 0, kGroup = 1, kLocalPlus = 2 };

// The package's files in the wizard's current directory.
inline constexpr const char *kArchives[] = {"tarvo.nt.bin.1.0.exe", "tarvo.nt.min.1.0.exe",
                                            "tarvo.nt.src.1.0.exe"};

class CWelcomePage : public Page {
 public:
  CWelcomePage();
  void OnInitDialog() override;
  void OnSetActive() override;
  Navigation OnWizardNext() override;
  void OnClicked(int id) override;
  void OnReadMe();
  int m_nAction = 0;

 protected:
  void Exchange(bool save) override { ExchangeRadio(save, kInstallRadio, &m_nAction); }
};

class CTargetPage : public Page {
 public:
  CTargetPage();
  void OnSetActive() override;
  Navigation OnWizardNext() override;
  int m_nTarget = 1;

 protected:
  void Exchange(bool save) override { ExchangeRadio(save, kWindows2000Radio, &m_nTarget); }
};

class CLocationPage : public Page {
 public:
  CLocationPage();
  Navigation OnWizardNext() override;
  int m_nLocation = kGroup;

 protected:
  void Exchange(bool save) override { ExchangeRadio(save, kLocalRadio, &m_nLocation); }
};

class CHostsPage : public Page {
 public:
  CHostsPage();
  void OnInitDialog() override;
  Navigation OnWizardNext() override;
  void OnClicked(int id) override;
  void OnRefresh();
};

class CConfigPage : public Page {
 public:
  CConfigPage();
  void OnInitDialog() override;
  Navigation OnWizardBack() override;
  Navigation OnWizardNext() override;
  void OnClicked(int id) override;
  int m_bRuntime = 1;
  int m_bSourceCode = 1;
  int m_nSourceScope = 0;
  // At 1 the install run checks the length of m_strCustomDirectory and refuses one that does not
  // fit in kPathSize.
  int m_nDirectoryChoice = 0;
  std::string m_strCustomDirectory = "C:\\tarvo";
  int m_bFullSource = 0;
  int m_bMinimumSource = 1;
  std::string m_strMinimumSource = "libs, dlls and include files";

 protected:
  void Exchange(bool save) override;
};

// The install run reads the account and password through references while it sets up each host.
// They must therefore keep their values until the last host has been handled; the run then calls
// ForgetPassword itself.
class CJobServerPage : public Page {
 public:
  CJobServerPage();
  Navigation OnWizardNext() override;
  void OnClicked(int id) override;
  std::string m_strAccount;
  Secret m_strConfirm;
  Secret m_strPassword;
  int m_nAccountKind = 0;
  // Wipes the password and its confirmation, members and edits.
  void ForgetPassword();

 protected:
  void Exchange(bool save) override;
};

class CPrevInstallPickPage : public Page {
 public:
  CPrevInstallPickPage();
  void OnInitDialog() override;
  Navigation OnWizardNext() override;
  // The page before this one by index is the uninstall progress page, so Back has to name its
  // target.
  Navigation OnWizardBack() override { return Navigation::To(kLocationPage); }
  void OnSelChange(int id) override;
  // The earlier group's host names, which the install run splits and adds after m_strPickedHost.
  char m_hostsValue[kHostsValueSize] = {};
  std::string m_strPickedHost;

 protected:
  void Exchange(bool save) override { ExchangeText(save, kPickedHostEdit, &m_strPickedHost); }
};

class CSummaryPage : public Page {
 public:
  CSummaryPage();
  void OnSetActive() override;
  Navigation OnWizardNext() override;  // the install run
  Navigation OnWizardBack() override;
  // Selects the archives extracted on this computer. m_remoteSourceMode does the same for the
  // files copied to the other hosts and is also handed to their installer service, so the two can
  // differ.
  SourceMode m_localSourceMode = kSourceBinaries;
  SourceMode m_remoteSourceMode = kSourceBinaries;
  // May be empty when the install run starts; the run then fills in "tarvo" at the root of the
  // system's drive. The same directory is used for the remote hosts.
  char m_directory[kPathSize] = {};
  std::string m_strSummary;

 protected:
  void Exchange(bool save) override { ExchangeText(save, kSummaryEdit, &m_strSummary); }
};

class CUninstallPage : public Page {
 public:
  CUninstallPage();
  void OnInitDialog() override;
  // By index the previous page is the install summary, which is not part of uninstalling, so Back
  // names the welcome page.
  Navigation OnWizardBack() override { return Navigation::To(kWelcomePage); }
};

class CUninstallSummaryPage : public Page {
 public:
  CUninstallSummaryPage();
  int m_nUninstallKind = 0;

 protected:
  void Exchange(bool save) override {
    ExchangeRadio(save, kMinimalUninstallRadio, &m_nUninstallKind);
  }
};

class CUninstallProgressPage : public Page {
 public:
  CUninstallProgressPage();
  void OnSetActive() override;
  Navigation OnWizardNext() override;  // the uninstall run
  Navigation OnWizardBack() override;
};

class CInstallSheet : public Sheet {
 public:
  CInstallSheet();
  int m_archivesAvailable = 0;

  template <typename P>
  P &Get(PageIndex index) const {
    // The cast is not checked at run time, so P must be the class of the page at that index, as in
    // Get<CConfigPage>(kConfigPage). The method is const but returns a page that can be changed,
    // which the install run uses to wipe the password.
    return static_cast<P &>(page(index));
  }
};

CInstallSheet &SheetOf(const Page &page);

// Goes back to the previous page with Back and "&Next >" restored (Summary and Progress).
Navigation RestoreNextAndGoBack(Page &page);

// Control builders for the page tables.
Control StaticText(const std::string &text);
Control Radio(int id, const std::string &text, bool group_start = false);
Control CheckBox(int id, const std::string &text = "");
Control Edit(int id);
Control ListBox(int id, bool multiple);
Control Button(int id, const std::string &text);
Control Progress(int id);
