#include "simulated_host.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/last_error.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
namespace tp = tarvo::platform;

// GoogleTest picks these overloads by argument type, so a failed comparison shows readable fields.
void PrintTo(const StandinRun &run, std::ostream *out) {
  *out << run.program << " in " << run.directory;
  // Brackets keep argument borders visible: one argument "a b" prints as [a b], two as [a] [b].
  for (const std::string &arg : run.args) *out << " [" << arg << "]";
}

void PrintTo(const SERVICE_STATUS &s, std::ostream *out) {
  *out << "{state " << s.dwCurrentState << ", controls " << s.dwControlsAccepted << ", exit "
       << s.dwWin32ExitCode << ", check point " << s.dwCheckPoint << ", hint " << s.dwWaitHint
       << "}";
}

// Time-outs of the programs run at a hundredth of their length.
SimulatedHostTest::SimulatedHostTest() : scale_env_("TARVO_TIME_SCALE", "0.01") {}

SimulatedHostTest::~SimulatedHostTest() {
  if (service_) CloseServiceHandle(service_);
  if (manager_) CloseServiceHandle(manager_);
}

// Only the drive letter changes case: "C:\WINNT\system32" becomes drives/c/WINNT/system32 under
// the host's directory, so later names must match the files exactly.
fs::path SimulatedHostTest::Real(const std::string &windows, const std::string &host) const {
  fs::path path =
      HostDir(host) / "drives" / std::string(1, static_cast<char>(std::tolower(windows[0])));
  // Drops the drive letter and colon; a path shorter than two characters makes substr throw.
  std::string rest = windows.substr(2);
  std::stringstream names(rest);
  std::string name;
  while (std::getline(names, name, '\\')) {
    // The backslash after the colon yields an empty first name, so "D:\" maps to drives/d itself.
    if (!name.empty()) path /= name;
  }
  return path;
}

void SimulatedHostTest::ProvisionHost(bool atl_loadable, const std::string &host) {
  fs::create_directories(Real("D:\\", host));
  fs::create_directories(Real("C:\\WINNT\\system32", host));
  WriteString(kCurrentVersion, "SystemRoot", "C:\\WINNT", host);
  // copy_file makes no directories, so system32 must exist by now, and it throws if the target
  // exists, so a host is provisioned once.
  fs::copy_file(STANDIN, Real("C:\\WINNT\\system32\\regsvr32.exe", host));
  if (atl_loadable) WriteFile("C:\\WINNT\\system32\\atl.dll", "atl", host);
}

void SimulatedHostTest::PlaceArchives(const std::vector<std::string> &modes) {
  WriteFile("D:\\atl.dl_", "atl");
  for (const std::string &mode : modes) {
    fs::copy_file(STANDIN, Real("D:\\tarvo.nt." + mode + ".1.0.exe"),
                  fs::copy_options::overwrite_existing);
  }
}

void SimulatedHostTest::PlaceInstaller() { fs::copy_file(TARVOIS, Real("C:\\tarvois.exe")); }

void SimulatedHostTest::StartService(const std::vector<std::string> &args) {
  if (service_) CloseServiceHandle(service_);
  if (manager_) CloseServiceHandle(manager_);
  // Cleared before the first assert, which may return early, so the destructor can't close the old
  // handle twice.
  service_ = nullptr;
  manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager_, nullptr) << GetLastError();
  auto create = [&] {
    return CreateService(manager_, kServiceName, "TARVO Installer Service", SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                         "C:\\tarvois.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  service_ = create();
  // The error code is read straight after the failed create, before another call can replace it.
  if (!service_ && GetLastError() == ERROR_SERVICE_EXISTS) {
    // The service of an earlier run goes first, as the wizard deletes a left-over.
    SC_HANDLE old = OpenService(manager_, kServiceName, SERVICE_ALL_ACCESS);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(DeleteService(old));
    // On Windows a deleted service goes only when its last handle is closed, so this comes before
    // the second create.
    CloseServiceHandle(old);
    service_ = create();
  }
  ASSERT_NE(service_, nullptr) << GetLastError();
  // The pointers borrow from args, which outlives the call below.
  std::vector<const char *> argv;
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  // The leading :: selects the Win32 function; without it the method's own name would hide it.
  ASSERT_TRUE(::StartService(service_, static_cast<DWORD>(argv.size()), argv.data()))
      << GetLastError();
}

SERVICE_STATUS SimulatedHostTest::WaitForStop() {
  SERVICE_STATUS status{};
  if (!service_) {
    if (!manager_) manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    service_ = OpenService(manager_, kServiceName, SERVICE_ALL_ACCESS);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A failing query ends the wait as well as a stop or the 60-second limit; the check after the
  // loop tells a stop from the rest.
  while (QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << "the service did not stop";
  return status;
}

SERVICE_STATUS SimulatedHostTest::RunService(const std::vector<std::string> &args) {
  StartService(args);
  // A failed assert ends only StartService, so control still arrives here; without a service the
  // result is a zeroed status.
  if (!service_) return {};
  return WaitForStop();
}

test_support::ChildProcess::Result SimulatedHostTest::RunInConsole(
    const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {TARVOIS};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::ChildProcess program(argv, test_support::Environment({"TARVO_SERVICE"}));
  return program.Finish();
}

std::vector<tarvo::platform::EventRecord> SimulatedHostTest::Events() const {
  std::vector<tarvo::platform::EventRecord> events;
  EXPECT_EQ(tarvo::platform::ReadEventLogFile(nullptr, "Application", &events), ERROR_SUCCESS);
  return events;
}

std::vector<StandinRun> SimulatedHostTest::StandinRuns() const {
  std::vector<StandinRun> runs;
  std::ifstream log(HostDir() / "standins.log");
  std::string line;
  while (std::getline(log, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // Program and directory are required; the check also keeps begin() + 2 within the vector.
    if (fields.size() < 2) continue;
    runs.push_back({fields[0], fields[1], {fields.begin() + 2, fields.end()}});
  }
  return runs;
}

std::vector<std::string> SimulatedHostTest::StandinPrograms() const {
  std::vector<std::string> programs;
  for (const StandinRun &run : StandinRuns()) {
    std::string text = run.program;
    // The directory is left out: regsvr32 run with /s and atl.dll becomes "regsvr32 /s atl.dll".
    for (const std::string &arg : run.args) text += " " + arg;
    programs.push_back(text);
  }
  return programs;
}

namespace {

// HKLM of a simulated host, or null when it cannot be reached.
tp::HKEY HostHive(const std::string &host) {
  tp::HKEY hive = nullptr;
  std::string machine = "\\\\" + host;
  // Registry calls return zero for success, so a non-zero result means failure. The caller closes
  // the hive it gets.
  if (tp::RegConnectRegistry(machine.c_str(), tp::HKEY_LOCAL_MACHINE, &hive)) return nullptr;
  return hive;
}

}  // namespace

std::optional<SimulatedHostTest::Value> SimulatedHostTest::ReadValue(
    const std::string &key, const char *name, const std::string &host) const {
  tp::HKEY hive = HostHive(host);
  tp::HKEY handle = nullptr;
  if (!hive || tp::RegOpenKeyEx(hive, key.c_str(), 0, tp::KEY_READ, &handle) != ERROR_SUCCESS) {
    if (hive) tp::RegCloseKey(hive);
    return std::nullopt;
  }
  // The opened key stays usable without the hive handle, so only the key needs closing from here
  // on.
  tp::RegCloseKey(hive);
  DWORD type = 0, size = 0;
  std::optional<Value> value;
  // The first query passes no buffer and learns just the type and size; the second fetches the
  // bytes into a string of that size.
  if (tp::RegQueryValueEx(handle, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    tp::RegQueryValueEx(handle, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size);
    value = Value{type, data};
  }
  tp::RegCloseKey(handle);
  return value;
}

void SimulatedHostTest::WriteString(const std::string &key, const char *name,
                                    const std::string &text, const std::string &host) {
  tp::HKEY hive = HostHive(host);
  ASSERT_NE(hive, nullptr) << host;
  tp::HKEY handle = nullptr;
  ASSERT_EQ(tp::RegCreateKeyEx(hive, key.c_str(), 0, nullptr, tp::REG_OPTION_NON_VOLATILE,
                               tp::KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  tp::RegCloseKey(hive);
  // The size counts the closing NUL: "C:\WINNT" is stored as 9 bytes, matching what Sz builds for
  // comparison with ReadValue.
  tp::RegSetValueEx(handle, name, 0, tp::REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                    static_cast<DWORD>(text.size() + 1));
  tp::RegCloseKey(handle);
}

void SimulatedHostTest::DeleteValue(const std::string &key, const char *name,
                                    const std::string &host) {
  tp::HKEY hive = HostHive(host);
  tp::HKEY handle = nullptr;
  // An unreachable host or a missing key is passed over silently, so tests may delete a value that
  // was never there.
  if (hive &&
      tp::RegOpenKeyEx(hive, key.c_str(), 0, tp::KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
    tp::RegDeleteValue(handle, name);
    tp::RegCloseKey(handle);
  }
  if (hive) tp::RegCloseKey(hive);
}

bool SimulatedHostTest::KeyExists(const std::string &key, const std::string &host) const {
  tp::HKEY hive = HostHive(host);
  tp::HKEY handle = nullptr;
  bool exists = hive && !tp::RegOpenKeyEx(hive, key.c_str(), 0, tp::KEY_READ, &handle);
  if (handle) tp::RegCloseKey(handle);
  if (hive) tp::RegCloseKey(hive);
  return exists;
}

bool SimulatedHostTest::ServiceExists(const char *name) const {
  // Uses handles of its own with minimal rights, so it works whether or not the fixture has
  // started a service.
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenService(manager, name, SERVICE_QUERY_STATUS) : nullptr;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  // The handle is closed by now; it is only compared with null.
  return service != nullptr;
}

bool SimulatedHostTest::Exists(const std::string &windows, const std::string &host) const {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link counts as existing. Errors land in ec
  // and give false instead of throwing.
  return fs::exists(fs::symlink_status(Real(windows, host), ec));
}

void SimulatedHostTest::WriteFile(const std::string &windows, const std::string &content,
                                  const std::string &host) {
  fs::create_directories(Real(windows, host).parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the method returns; an existing file is replaced.
  std::ofstream(Real(windows, host)) << content;
}
