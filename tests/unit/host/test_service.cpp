// A service program for the service-manager tests. Its main routine writes, to the file
// test_service.out in its host's directory, one line per start argument ("arg <text>"), its
// process's TARVO_HOST ("host <name>") and the ids of the dispatcher's thread, its own and the
// handler's thread ("dispatcher <id>", "main <id>", "handler <id>"). Then, by its first start
// argument after the service name:
//   "crash"  ends the process without reporting SERVICE_STOPPED
//   "exit"   reports SERVICE_STOPPED at once
//   else     reports SERVICE_RUNNING (stop accepted) and waits for a stop control, which it
//            answers with SERVICE_STOP_PENDING and then SERVICE_STOPPED (exit code 0)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/services.h"
#include "platform/host_state.h"
#include "platform/last_error.h"
#include "platform/thread.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<DWORD> g_handler_thread{0};
SERVICE_STATUS_HANDLE g_handle = nullptr;
DWORD g_dispatcher_thread = 0;

void Report(DWORD state) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS,
                        state,
                        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u,
                        0,
                        0,
                        0,
                        0};
  SetServiceStatus(g_handle, &status);
}

void Handler(DWORD control) {
  g_handler_thread.store(GetCurrentThreadId());
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    g_stop.store(true);
  }
}

std::filesystem::path OutputFile() {
  tarvo::platform::HostDirectory host;
  tarvo::platform::ResolveHost(nullptr, &host);
  return host.dir / "test_service.out";
}

void WriteOutput(DWORD argc, char **argv) {
  std::ofstream out(OutputFile());
  for (DWORD i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
  out << "host " << tarvo::platform::LocalHostName() << '\n';
  out << "dispatcher " << g_dispatcher_thread << '\n';
  out << "main " << GetCurrentThreadId() << '\n';
  if (g_handler_thread.load()) out << "handler " << g_handler_thread.load() << '\n';
}

void ServiceMain(DWORD argc, char **argv) {
  g_handle = RegisterServiceCtrlHandler("Test Service", Handler);
  if (!g_handle) return;
  std::string mode = argc > 1 ? argv[1] : "";
  WriteOutput(argc, argv);
  if (mode == "crash") _exit(1);
  if (mode != "exit") {
    Report(SERVICE_RUNNING);
    while (!g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WriteOutput(argc, argv);
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  g_dispatcher_thread = GetCurrentThreadId();
  const SERVICE_TABLE_ENTRY table[] = {{"Test Service", ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) ? 0 : static_cast<int>(GetLastError());
}
