// The on-disk records of the service control manager (services.h), shared by its client and
// service sides. Internal to the simulated host.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"
#include "platform/host_state.h"

namespace tarvo::host::scm {

std::filesystem::path ServiceDir(const platform::HostDirectory &host, std::string_view name);

// Holds the host's service-manager lock (one per host: every change of a service's records
// happens under it, across processes).
class ManagerLock {
 public:
  explicit ManagerLock(const platform::HostDirectory &host);
  ~ManagerLock();
  ManagerLock(const ManagerLock &) = delete;
  ManagerLock &operator=(const ManagerLock &) = delete;

 private:
  int fd_ = -1;
};

struct ServiceConfig {
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  DWORD start_type = SERVICE_DEMAND_START;
  DWORD error_control = SERVICE_ERROR_NORMAL;
  std::string name, display_name, binary_path;
};

DWORD WriteConfig(const std::filesystem::path &dir, const ServiceConfig &config);
DWORD ReadConfig(const std::filesystem::path &dir, ServiceConfig *config);

struct StoredStatus {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  long pid = -1;
};

// A missing status is a stopped service.
StoredStatus ReadStatus(const std::filesystem::path &dir);
// Writes the status; with `log`, appends it to the status log too.
DWORD WriteStatus(const std::filesystem::path &dir, const StoredStatus &status, bool log);
// Empties the status log for a new run.
void ClearStatusLog(const std::filesystem::path &dir);

std::string FormatStatusLine(const SERVICE_STATUS &status);
bool ParseStatusLine(std::string_view line, SERVICE_STATUS *status);

DWORD WriteArguments(const std::filesystem::path &dir, const std::vector<std::string> &args);
std::vector<std::string> ReadArguments(const std::filesystem::path &dir);

bool MarkedForDeletion(const std::filesystem::path &dir);
DWORD MarkForDeletion(const std::filesystem::path &dir);
void RemoveServiceRecords(const std::filesystem::path &dir);

// The status brought up to date, with the lock held: a process that ended without reporting
// SERVICE_STOPPED is stopped (ERROR_PROCESS_ABORTED), and a stopped service marked for
// deletion is removed.
StoredStatus RefreshStatus(const std::filesystem::path &dir);

bool ProcessAlive(long pid);

}  // namespace tarvo::host::scm
