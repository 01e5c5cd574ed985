// The install run: the Summary page's Next. The local computer is installed in this process,
// every other host by its installer service on a worker thread of its own; then each host of
// the group gets its Hosts value.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/child_process.h"
#include "host/drives.h"
#include "host/files.h"
#include "host/scaled_time.h"
#include "host/system_directory.h"
#include "installer/directories.h"
#include "installer/install_record.h"
#include "platform/handle.h"
#include "platform/host_state.h"
#include "platform/wait.h"
#include "wizard/account.h"
#include "wizard/install_sheet.h"
#include "wizard/remote_key.h"
#include "wizard/run_report.h"
#include "wizard/service_run.h"

namespace th = tarvo::host;
namespace tp = tarvo::platform;

namespace {

// One record per host, shared by the thread that runs Run and that host's worker. The name,
// directory, drive and mode are filled in before the worker starts, and the worker then writes its
// results and sets done last. The worker holds a reference to the record, so the array must stay
// in place until the worker is joined.
struct HostInstallRecord {
  char name[kHostNameSize] = {};
  char directory[kPathSize] = {};
  char drive = 'C';
  SourceMode sourceMode = kSourceBinaries;
  std::atomic<uint8_t> done{0};
  uint8_t succeeded = 0;  // valid once done is seen
  uint8_t answered = 1;   // 0 when the service gave no answer within the bound
  // Belongs to the waiting loop alone once the workers run: it marks an outcome already written to
  // the page, so later polls skip it.
  uint8_t reported = 0;
};

// A child program of the run: detached, in the current directory, waited for a bounded time;
// neither its start nor its exit code is examined.
void RunChild(const std::string &command, DWORD wait_ms) {
  std::string line = command;
  STARTUPINFO startup{};
  GetStartupInfo(&startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                     nullptr, &startup, &process)) {
    return;
  }
  WaitForSingleObject(process.hProcess, th::ScaledTime(wait_ms));
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

class InstallRun {
 public:
  explicit InstallRun(CSummaryPage &page) : page_(page), sheet_(SheetOf(page)) {}
  void Run();

 private:
  void Line(const std::string &text) { page_.WriteLine(kMessageList, text); }
  bool LocalInstall(HostInstallRecord &record);
  bool Archive(int which, DWORD wait_ms, const char *extracting);
  void RemoteInstall(HostInstallRecord &record, bool *reached);
  void RegistryStep(int index, const std::string &host);
  void WaitForHosts();
  void JoinEarlierGroup();
  void WriteHostsValues();

  CSummaryPage &page_;
  CInstallSheet &sheet_;
  std::string local_;
  std::string directory_;
  std::string system_directory_;
  std::vector<std::string> hosts_;
  // The names that go into the Hosts value: the local computer first, then remote hosts in the
  // order their success was noticed.
  std::vector<std::string> group_;
  // Runs parallel to hosts_: 1 marks a host whose Hosts value is to be written at the end.
  std::vector<uint8_t> join_;
  std::unique_ptr<HostInstallRecord[]> records_;
  std::vector<std::thread> workers_;
  const std::string &account() const {
    return sheet_.Get<CJobServerPage>(kJobServerPage).m_strAccount;
  }
  const Secret &password() const {
    return sheet_.Get<CJobServerPage>(kJobServerPage).m_strPassword;
  }
};

bool InstallRun::Archive(int which, DWORD wait_ms, const char *extracting) {
  const std::string archive = kArchives[which];
  std::string target = Below(directory_, archive);
  Line("Copying '" + archive + "' to '" + target + "'");
  if (!CopyFile(archive.c_str(), target.c_str(), FALSE)) {
    Line("Unable to copy '" + archive + "' to '" + target + "'");
    return false;
  }
  std::string back = th::CurrentDirectory();
  if (!SetCurrentDirectory(directory_.c_str())) {
    Line(Format("Unable to change to '%s'", directory_));
    return false;
  }
  Line(extracting);
  RunChild(archive + " /Y", wait_ms);
  if (which == 0) {
    SetCurrentDirectory("lib");
    for (const char *library :
         {"tarvo_tcp.dll", "tarvo_tcpd.dll", "ptarvo_tcp.dll", "ptarvo_tcpd.dll"}) {
      MoveFileEx(library, Below(system_directory_, library).c_str(),
                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    }
  }
  SetCurrentDirectory(back.c_str());
  DeleteFile(target.c_str());
  return true;
}

bool InstallRun::LocalInstall(HostInstallRecord &record) {
  group_.push_back(local_);
  record.done = 1;
  record.reported = 1;
  char drive = 'C';
  char root[kPathSize];
  // Without a SystemRoot there is neither a system directory nor a drive to install to.
  if (!GetRemoteSystemRoot(local_.c_str(), &drive, root)) {
    Line(Format("Unable to reach the root drive on %s", local_));
    return false;
  }
  system_directory_ = th::SystemDirectoryOf(root);
  const auto &config = sheet_.Get<CConfigPage>(kConfigPage);
  bool cut = config.m_nDirectoryChoice == 1 && page_.m_directory[0] &&
             config.m_strCustomDirectory.size() >= kPathSize;
  if (!page_.m_directory[0]) std::snprintf(page_.m_directory, kPathSize, "%c:\\tarvo", drive);
  directory_ = cut ? config.m_strCustomDirectory : page_.m_directory;
  // The directory is checked as the installer service checks its own: a drive path of plain
  // names, neither a drive's root nor the system directory or above it.
  std::string created;
  if (cut || !IsAcceptableInstallPath(directory_, system_directory_) ||
      !CreateDirectoryPath(directory_.c_str(), &created)) {
    Line(Format("Unable to create directory '%s' on %s", directory_, local_));
    return false;
  }
  InstallRecording recording(directory_, created);
  if (HMODULE atl = LoadLibrary("atl")) {
    FreeLibrary(atl);
  } else {
    CopyFile("atl.dl_", Below(system_directory_, "atl.dll").c_str(), TRUE);
    std::string back = th::CurrentDirectory();
    if (!SetCurrentDirectory(system_directory_.c_str())) {
      Line(Format("Unable to change to '%s'", system_directory_));
      return false;
    }
    Line("Installing the Active Template Library");
    RunChild("regsvr32 /s atl.dll", 20000);
    SetCurrentDirectory(back.c_str());
  }
  if (!Archive(0, 20000, "Extracting binaries")) return false;
  if (page_.m_localSourceMode >= kSourceMinimal &&
      !Archive(1, 120000, "Extracting libraries and include files")) {
    return false;
  }
  if (page_.m_localSourceMode == kSourceFull && !Archive(2, 120000, "Extracting Source code")) {
    return false;
  }
  std::string bin = Below(directory_, "bin");
  std::string back = th::CurrentDirectory();
  if (!SetCurrentDirectory(bin.c_str())) {
    Line(Format("Unable to change to '%s'", bin));
    Line("DCOM objects not registered");
    return false;
  }
  Line("Registering DCOM objects");
  for (const char *server : {"Drosk -RegServer", "Malvet -RegServer", "Ulvek -Service"}) {
    RunChild(server, 10000);
  }
  SetCurrentDirectory(back.c_str());
  tp::HKEY key = CreateHostPackageKey(local_.c_str());
  if (!key) {
    Line(Format("Unable to open TARVO registry key on %s", local_));
    return false;
  }
  bool set = SetStringValue(key, nullptr, "Installed");
  if (!set) tp::RegDeleteValue(key, nullptr);
  tp::RegCloseKey(key);
  if (!set) {
    Line(Format("Unable to set 'Installed' value in the TARVO registry key on %s", local_));
    return false;
  }
  recording.Write();
  return true;
}

// Copies the files on the calling thread, one host after another, then leaves the slow part, the
// service run, to a worker so that the hosts install side by side. It sets reached to false when
// the system root cannot be found and otherwise leaves it alone, so the caller must start it as
// true.
void InstallRun::RemoteInstall(HostInstallRecord &record, bool *reached) {
  const std::string host = record.name;
  char drive = 'C';
  char root[kPathSize];
  if (!GetRemoteSystemRoot(host.c_str(), &drive, root)) {
    Line(Format("Unable to reach the root drive on %s", host));
    // With done set and succeeded still 0, WaitForHosts reports this host as failed instead of
    // waiting for a worker that was never started.
    record.done = 1;
    *reached = false;
    return;
  }
  if (directory_.empty()) {
    std::snprintf(page_.m_directory, kPathSize, "%c:\\tarvo", drive);
    directory_ = page_.m_directory;
  }
  Line(Format("Copying files to %s", host));
  // Builds the drive's administrative share: host "N2" and drive 'C' give "\\N2\C$\".
  std::string share = "\\\\" + host + "\\" + std::string(1, drive) + "$\\";
  struct Copy {
    const char *file;
    const char *failure;
    int least_mode;
  };
  static constexpr Copy kCopies[] = {
      {"tarvo.nt.src.1.0.exe", "Unable to copy source files to %s", kSourceFull},
      {"tarvo.nt.min.1.0.exe", "Unable to copy library and include files to %s", kSourceMinimal},
      {"tarvo.nt.bin.1.0.exe", "Unable to copy binary files to %s", kSourceBinaries},
      {"atl.dl_", "Unable to copy atl.dl_ to %s", kSourceBinaries},
      {"tarvois.exe", "Unable to copy installation service to %s", kSourceBinaries}};
  for (const Copy &copy : kCopies) {
    // A file is skipped when the chosen mode is below its least_mode. In minimal mode the source
    // archive is left out and the other four files are copied.
    if (page_.m_remoteSourceMode < copy.least_mode) continue;
    // A failed copy is logged but does not stop the host; the outcome of the service run decides
    // whether it joins the group.
    if (!CopyFile(copy.file, (share + copy.file).c_str(), FALSE)) Line(Format(copy.failure, host));
  }
  Line(Format("Running installation service on %s", host));
  std::snprintf(record.directory, kPathSize, "%s", directory_.c_str());
  record.drive = drive;
  record.sourceMode = page_.m_remoteSourceMode;
  // The record is complete before the thread is created, so the worker sees its fields without
  // further locking. The lambda captures the record alone, not this object.
  workers_.emplace_back([&record] {
    ServiceRun run =
        RunInstallService(record.name, record.sourceMode, record.directory, record.drive);
    record.succeeded = run == ServiceRun::kSucceeded;
    record.answered = run != ServiceRun::kNoAnswer;
    // Must remain the last write: the release store pairs with the acquire load in WaitForHosts
    // and makes succeeded and answered visible there.
    record.done.store(1, std::memory_order_release);
  });
}

// Writes the package's registry values on one host. For a remote host this happens right after its
// worker was started, so the service may still be at work.
void InstallRun::RegistryStep(int index, const std::string &host) {
  // This connection is just a probe, closed again at once, so that an unreachable registry and a
  // key that cannot be created get different messages.
  tp::HKEY hive = ConnectHostRegistry(host.c_str());
  if (!hive) {
    Line(Format("Unable to connect to the registry on %s", host));
    return;
  }
  tp::RegCloseKey(hive);
  tp::HKEY key = CreateHostPackageKey(host.c_str());
  if (!key) {
    Line("Unable to create the TARVO registry key");
    return;
  }
  const std::string &d = directory_;
  // The paths are joined with '|': for "C:\tarvo" the value begins
  // "C:\tarvo\include|C:\tarvo\mpid\nt_tcp|".
  std::string include =
      d + "\\include|" + d + "\\mpid\\nt_tcp|" + d + "\\mpid\\ch2|" + d + "\\mpid\\util";
  DWORD zero = 0;
  const char *failure = nullptr;
  if (!SetStringValue(key, "Home", d)) {
    failure = "Unable to set the 'Home' registry entry";
  } else if (!SetStringValue(key, "Include", include)) {
    failure = "Unable to set the 'Include' registry entry";
  } else if (tp::RegSetValueEx(key, "Job Number", 0, tp::REG_DWORD,
                               reinterpret_cast<const BYTE *>(&zero), sizeof zero)) {
    failure = "Unable to set the 'Job Number' registry entry";
  }
  tp::RegCloseKey(key);
  if (failure) {
    Line(failure);
    return;
  }
  // A remote host stops here, since it joins the group in WaitForHosts once its service has
  // succeeded. The local computer joins now, even if setting its account fails below.
  if (index != 0) return;
  join_[0] = 1;
  records_[0].succeeded = 1;
  if (!SetJobServerAccount(host.c_str(), account(), password())) {
    Line(Format("Unable to set the JobServer account to %s on %s", account(), host));
  }
}

void InstallRun::WaitForHosts() {
  size_t n = hosts_.size();
  for (;;) {
    bool complete = true;
    for (size_t i = 0; i < n; ++i) {
      HostInstallRecord &record = records_[i];
      if (!record.done.load(std::memory_order_acquire)) {
        complete = false;
        continue;
      }
      if (record.reported) continue;
      std::string host = record.name;
      if (record.succeeded) {
        if (SetJobServerAccount(record.name, account(), password())) {
          group_.push_back(host);
          join_[i] = 1;
          WriteHostResult(page_, kInstallResultLines, host, ServiceRun::kSucceeded);
        } else {
          Line(Format("Unable to set the JobServer account to %s on %s", account(), host));
        }
      } else {
        WriteHostResult(page_, kInstallResultLines, host,
                        record.answered ? ServiceRun::kFailed : ServiceRun::kNoAnswer);
      }
      record.reported = 1;
    }
    if (complete) return;
    th::SleepScaled(100);
  }
}

void InstallRun::JoinEarlierGroup() {
  const auto &pick = sheet_.Get<CPrevInstallPickPage>(kPrevInstallPickPage);
  std::vector<std::string> members = {pick.m_strPickedHost};
  for (const std::string &name : SplitHostNames(pick.m_hostsValue)) members.push_back(name);
  group_ = {local_};
  Control &list = page_.Get(kHostList);
  for (const std::string &member : members) {
    bool known = false;
    for (const std::string &name : group_) known = known || SameHostName(name, member);
    if (known || !IsAcceptableHostName(member)) continue;
    group_.push_back(member);
    list.AddItem(member);
  }
  hosts_ = list.items;
  join_.assign(hosts_.size(), 1);
}

// Gives each joined host the group's names, joined as "A|B|C" and passed through BuildHostsValue
// for that host. A failure on one host is logged and the loop goes on to the next.
void InstallRun::WriteHostsValues() {
  if (group_.empty()) return;
  std::string joined;
  for (const std::string &name : group_) joined += (joined.empty() ? "" : "|") + name;
  Line("Setting Hosts registry entries on all the nodes");
  for (size_t j = 0; j < hosts_.size(); ++j) {
    if (!join_[j]) continue;
    const std::string &host = hosts_[j];
    tp::HKEY hive = ConnectHostRegistry(host.c_str());
    if (!hive) {
      Line(Format("Unable to connect to the registry on %s", host));
      continue;
    }
    tp::RegCloseKey(hive);
    tp::HKEY key = CreateHostPackageKey(host.c_str());
    if (!key) {
      Line("Unable to create the TARVO registry key");
      continue;
    }
    char value[kHostsValueSize] = {};
    bool fits = BuildHostsValue(host.c_str(), joined.c_str(), value, sizeof value);
    if (!fits || !SetStringValue(key, "Hosts", value)) {
      Line(Format("Unable to set the 'Hosts' registry entry on %s", host));
    }
    tp::RegCloseKey(key);
  }
}

void InstallRun::Run() {
  page_.Get(kProgressBar).visible = true;
  page_.Get(kMessageList).visible = true;
  page_.Get(kHostList).visible = false;
  local_ = tp::LocalHostName();
  hosts_ = page_.Get(kHostList).items;
  size_t n = hosts_.size();
  records_ = std::make_unique<HostInstallRecord[]>(n);
  join_.assign(n, 0);
  bool fatal = false;
  for (size_t i = 0; i < n && !fatal; ++i) {
    HostInstallRecord &record = records_[i];
    std::snprintf(record.name, kHostNameSize, "%s", hosts_[i].c_str());
    page_.SetProgress(kProgressBar, static_cast<int>(i * 100 / (n + 1)));
    bool reached = true;
    if (i == 0) {
      fatal = !LocalInstall(record);
    } else {
      RemoteInstall(record, &reached);
    }
    if (!fatal && reached) RegistryStep(static_cast<int>(i), record.name);
  }
  // A fatal failure can only be the local computer's, before any worker started.
  if (!fatal) WaitForHosts();
  for (std::thread &worker : workers_) worker.join();
  workers_.clear();
  if (sheet_.Get<CLocationPage>(kLocationPage).m_nLocation == kLocalPlus) JoinEarlierGroup();
  WriteHostsValues();
  // The password has served its last call.
  sheet_.Get<CJobServerPage>(kJobServerPage).ForgetPassword();
  records_.reset();
  if (fatal) Line("Unrecoverable error, halting installation");
  EndRun(page_);
}

}  // namespace

Navigation CSummaryPage::OnWizardNext() {
  // Runs to the end before returning, then stays on the page so that the log can be read.
  InstallRun(*this).Run();
  return Navigation::Stay();
}
