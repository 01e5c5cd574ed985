// The service side of the service control manager: the dispatcher that runs a service's main
// routine on a thread of its own and hands control requests to its handler.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/service_store.h"
#include "platform/last_error.h"
#include "platform/thread.h"

struct ServiceStatusRecord {
  std::string name;
};

namespace tarvo::host {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kDispatchPollMs = 5;

// The one service this process runs.
struct Dispatcher {
  std::mutex mutex;  // orders status reports of the service's threads
  std::string name;
  platform::HostDirectory host;
  fs::path dir;
  std::atomic<LPHANDLER_FUNCTION> handler{nullptr};
  std::atomic<bool> running{false};
  std::atomic<bool> stopped{false};  // SERVICE_STOPPED reported
  ServiceStatusRecord record;
};

Dispatcher g_dispatcher;

// The waiting control requests, oldest first (by the writer's counter within each writer).
std::vector<fs::path> PendingControls(const fs::path &dir) {
  std::vector<fs::path> requests;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("control.")) requests.push_back(it->path());
  }
  std::sort(requests.begin(), requests.end(), [](const fs::path &a, const fs::path &b) {
    std::error_code e1, e2;
    return fs::last_write_time(a, e1) < fs::last_write_time(b, e2);
  });
  return requests;
}

// Hands every waiting request to the handler; a request is taken away once handled, which is
// what the sender waits for.
void DispatchControls() {
  LPHANDLER_FUNCTION handler = g_dispatcher.handler.load();
  if (!handler) return;
  for (const fs::path &request : PendingControls(g_dispatcher.dir)) {
    std::string text;
    DWORD control = 0;
    if (platform::ReadWholeFile(request, &text) == ERROR_SUCCESS) {
      std::from_chars(text.data(), text.data() + text.size(), control);
      handler(control);
    }
    std::error_code ec;
    fs::remove(request, ec);
  }
}

}  // namespace

}  // namespace tarvo::host

namespace th = tarvo::host;
namespace tp = tarvo::platform;
namespace scm = tarvo::host::scm;

BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY *table) {
  const char *name = std::getenv("TARVO_SERVICE");
  if (!name || !*name) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  if (!table || !table[0].lpServiceProc || th::g_dispatcher.running.exchange(true)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  th::Dispatcher &d = th::g_dispatcher;
  if (DWORD error = tp::ResolveHost(nullptr, &d.host)) {
    SetLastError(error);
    return FALSE;
  }
  d.name = name;
  d.record.name = name;
  d.dir = scm::ServiceDir(d.host, name);

  // A service of its own process runs the table's first routine, whatever its name.
  std::vector<std::string> args = scm::ReadArguments(d.dir);
  args.insert(args.begin(), d.name);
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::atomic<bool> main_returned{false};
  std::thread main_thread([&] {
    table[0].lpServiceProc(static_cast<DWORD>(args.size()), argv.data());
    main_returned.store(true);
  });
  while (!main_returned.load()) {
    th::DispatchControls();
    Sleep(th::kDispatchPollMs);
  }
  main_thread.join();
  if (!d.stopped.load()) {
    // The main routine returned without saying so: the service is over all the same.
    SERVICE_STATUS stopped{
        SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
    SetServiceStatus(&d.record, &stopped);
  }
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char *name, LPHANDLER_FUNCTION handler) {
  th::Dispatcher &d = th::g_dispatcher;
  if (!d.running.load()) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
  }
  if (!name || tp::FoldCase(name) != tp::FoldCase(d.name)) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  if (!handler) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  d.handler.store(handler);
  return &d.record;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS *status) {
  th::Dispatcher &d = th::g_dispatcher;
  if (handle != &d.record || !d.running.load()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!status || status->dwCurrentState < SERVICE_STOPPED ||
      status->dwCurrentState > SERVICE_RUNNING + 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(d.mutex);
  scm::ManagerLock lock(d.host);
  scm::StoredStatus stored;
  stored.status = *status;
  stored.pid = static_cast<long>(getpid());
  std::error_code ec;
  if (!std::filesystem::exists(d.dir / "config", ec)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  if (DWORD error = scm::WriteStatus(d.dir, stored, true)) {
    SetLastError(error);
    return FALSE;
  }
  if (status->dwCurrentState == SERVICE_STOPPED) {
    d.stopped.store(true);
    if (scm::MarkedForDeletion(d.dir)) scm::RemoveServiceRecords(d.dir);
  }
  return TRUE;
}
