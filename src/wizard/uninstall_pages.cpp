// The uninstall path: the hosts, the kind of uninstall and the run, one host after the other
// through its installer service.
#include <cstring>

#include "host/files.h"
#include "platform/host_state.h"
#include "wizard/install_sheet.h"
#include "wizard/remote_key.h"
#include "wizard/run_report.h"
#include "wizard/service_run.h"

namespace tp = tarvo::platform;

CUninstallPage::CUninstallPage() : Page(132, "Uninstall") {
  Add(StaticText("Deselect the hosts you don't want to uninstall from:"));
  Add(ListBox(kHostList, true));
}

void CUninstallPage::OnInitDialog() {
  Load();
  std::string local = tp::LocalHostName();
  Control &list = Get(kHostList);
  list.ClearItems();
  list.AddItem(local);
  char hosts[kHostsValueSize];
  if (ReadHostsValue(local.c_str(), hosts)) {
    for (const std::string &name : SplitHostNames(hosts)) list.AddItem(name);
  }
  list.selected.assign(list.items.size(), true);
}

CUninstallSummaryPage::CUninstallSummaryPage() : Page(133, "Summary") {
  Add(Radio(kMinimalUninstallRadio, "Minimal uninstall", true));
  Add(Radio(kCompleteUninstallRadio, "Complete uninstall"));
  // Each option's numbered lines stand under it.
  Add(StaticText("1) Remove the dlls and executables from each system.")).under =
      kMinimalUninstallRadio;
  Add(StaticText("2) Remove the registry entries and uninstall the DCOM objects")).under =
      kMinimalUninstallRadio;
  Add(StaticText("3) Leave the TARVO home directory tree on the hard drive.")).under =
      kMinimalUninstallRadio;
  Add(StaticText("1) Perform minimal uninstall.")).under = kCompleteUninstallRadio;
  Add(StaticText("2) Delete the entire TARVO home directory tree.")).under =
      kCompleteUninstallRadio;
  Add(
      StaticText("WARNING: All files placed in the TARVO home directory will be deleted.\r\n"
                 "If you have placed or modified any files in any subdirectory under the TARVO "
                 "home directory, they will all be deleted."));
}

CUninstallProgressPage::CUninstallProgressPage() : Page(134, "Progress") {
  Add(ListBox(kMessageList, false));
  Add(Progress(kProgressBar));
}

void CUninstallProgressPage::OnSetActive() { sheet().SetNextText("&Uninstall"); }

Navigation CUninstallProgressPage::OnWizardBack() { return RestoreNextAndGoBack(*this); }

namespace {

// The uninstall of one host through its installer service, each failure with its line; a host
// that cannot be reached, or that the service program cannot be copied to, counts as failed.
ServiceRun UninstallFrom(Page &page, const std::string &host, const std::string &local,
                         const char *kind) {
  char drive = 'C';
  char root[kPathSize];
  if (!GetRemoteSystemRoot(host.c_str(), &drive, root)) {
    page.WriteLine(kMessageList, Format("Unable to reach the root drive on %s", host));
    return ServiceRun::kFailed;
  }
  std::string target = SameHostName(host, local)
                           ? std::string(1, drive) + ":\\tarvois.exe"
                           : "\\\\" + host + "\\" + std::string(1, drive) + "$\\tarvois.exe";
  if (!CopyFile("tarvois.exe", target.c_str(), FALSE)) {
    page.WriteLine(kMessageList, "Unable to copy tarvois.exe to '" + target + "'");
    return ServiceRun::kFailed;
  }
  ServiceRun run = RunUninstallService(host.c_str(), kind, drive);
  if (run != ServiceRun::kSucceeded) {
    page.WriteLine(kMessageList, "Unable to run the Installer service on " + host);
  }
  if (!DeleteFile(target.c_str())) {
    page.WriteLine(kMessageList, "Unable to delete '" + target + "'");
  }
  // A host whose service run failed keeps its key, so that a later run still finds what is
  // installed there.
  if (run == ServiceRun::kSucceeded && !DeletePackageKey(host.c_str())) {
    page.WriteLine(kMessageList, "Unable to delete the registry keys on " + host);
  }
  return run;
}

}  // namespace

Navigation CUninstallProgressPage::OnWizardNext() {
  Save();
  CInstallSheet &all = SheetOf(*this);
  std::vector<std::string> selected = all.page(kUninstallPage).Get(kHostList).SelectedItems();
  int n = static_cast<int>(selected.size());
  WriteLine(kMessageList, "Uninstalling TARVO");
  std::string local = tp::LocalHostName();
  const char *kind = all.Get<CUninstallSummaryPage>(kUninstallSummaryPage).m_nUninstallKind == 1
                         ? "all"
                         : "minimal";
  HostNameNode *chosen = nullptr;
  HostNameNode *group = nullptr;
  HostNameNode *removed = nullptr;
  for (const std::string &host : selected) AddHostName(&chosen, host.c_str());
  int k = 0;
  for (HostNameNode *node = chosen; node; node = node->next, ++k) {
    const std::string host = node->name;
    SetProgress(kProgressBar, k * 100 / (n + 1));
    WriteLine(kMessageList, "Uninstalling from " + host);
    char hosts[kHostsValueSize];
    if (ReadHostsValue(host.c_str(), hosts)) {
      for (const std::string &name : SplitHostNames(hosts)) AddHostName(&group, name.c_str());
    }
    ServiceRun run = UninstallFrom(*this, host, local, kind);
    if (run == ServiceRun::kSucceeded) AddHostName(&removed, host.c_str());
    WriteHostResult(*this, kUninstallResultLines, host, run);
  }
  // Hosts skipped or failed are still installed: they stay members of the group.
  for (HostNameNode *node = chosen; node; node = node->next) AddHostName(&group, node->name);
  for (HostNameNode *node = removed; node; node = node->next) RemoveHostName(&group, node->name);
  for (HostNameNode *node = group; node; node = node->next) {
    char value[kHostsValueSize];
    JoinHostNames(value, sizeof value, group, node->name);
    WriteHostsValue(node->name, value);
  }
  FreeHostNames(&chosen);
  FreeHostNames(&group);
  FreeHostNames(&removed);
  EndRun(*this);
  return Navigation::Stay();
}
