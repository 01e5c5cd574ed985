// The transport's start-up: the job's environment, the process table, the two listener
// threads and the registration with rank 0.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/argv_compact.h"
#include "platform/environment.h"
#include "platform/event.h"
#include "platform/file.h"
#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "platform/wait.h"
#include "transport/control.h"
#include "transport/data_channel.h"
#include "transport/eventlog.h"
#include "transport/finish_report.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/startup.h"
#include "transport/transport.h"
#include "transport/wire.h"

// Stays true unless ReadEnvironment finds a launch variable unset. While it is true, rank 0 sets
// the failure event on a fatal start-up error and publishes its control port.
bool g_bLaunched = true;
char g_pszJobId[100] = {};
char g_pszRootHost[kHostNameSize] = {};
int g_nRootPort = -1;
char g_pszHost[kHostNameSize] = {};
HANDLE g_hCommunicationThread = nullptr;
HANDLE g_hControlLoopThread = nullptr;

namespace {

constexpr DWORD kThreadSetupWaitMs = 10000;
constexpr char kFailureEventSuffix[] = ".MPIEvent";
constexpr size_t kFailureEventNameSize = 100;

// Texts of the numeric variables: ten bytes hold nine characters and the NUL. A longer value ends
// up empty and atoi then gives 0, so an overlong MPI_NPROC is refused by CheckJob.
char g_pszIproc[10];
char g_pszNproc[10];
char g_pszRootPort[10];
char g_pszExtra[100];

// Reads a variable into its buffer; false when it is unset. A value that does not fit is
// taken as empty and still counts as set.
bool ReadVariable(const char *name, char *buffer, DWORD size) {
  buffer[0] = '\0';
  // A zero return alone is ambiguous, because a variable set to the empty string has length 0 too.
  // Only the error code tells that it is unset.
  if (GetEnvironmentVariable(name, buffer, size) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return false;
  }
  return true;
}

// Fills the text buffers first and converts the numbers last, so defaults and given values take
// the same path. With no variable set the process becomes rank 0 of a job of 1, with root port -1
// and its own computer name as root host.
void ReadEnvironment() {
  struct Variable {
    const char *name;
    char *buffer;
    DWORD size;
    const char *when_unset;  // null: the computer name
    bool launch;             // unset means "not started by the launcher"
  };
  const Variable variables[] = {
      {"MPI_JOBID", g_pszJobId, sizeof g_pszJobId, "", true},
      {"MPI_IPROC", g_pszIproc, sizeof g_pszIproc, "0", true},
      {"MPI_NPROC", g_pszNproc, sizeof g_pszNproc, "1", true},
      {"MPI_ROOTHOST", g_pszRootHost, sizeof g_pszRootHost, nullptr, true},
      {"MPI_ROOTPORT", g_pszRootPort, sizeof g_pszRootPort, "-1", true},
      {"MPI_EXTRA", g_pszExtra, sizeof g_pszExtra, "", false},
  };
  for (const Variable &variable : variables) {
    if (ReadVariable(variable.name, variable.buffer, variable.size)) continue;
    // One missing launch variable is enough; a missing MPI_EXTRA does not count.
    if (variable.launch) g_bLaunched = false;
    if (variable.when_unset != nullptr) {
      std::snprintf(variable.buffer, variable.size, "%s", variable.when_unset);
    } else {
      // GetComputerName writes the resulting length back through its size argument, hence a copy
      // that it may change.
      DWORD size = variable.size;
      if (!GetComputerName(variable.buffer, &size)) variable.buffer[0] = '\0';
    }
  }
  g_nRootPort = std::atoi(g_pszRootPort);
  g_nIproc = std::atoi(g_pszIproc);
  g_nNproc = std::atoi(g_pszNproc);
}

// The failure event's name is the job id and ".MPIEvent" in 100 characters; a job id that
// does not fit, or that holds a path character, names no event.
bool IsUsableJobId(const char *job_id) {
  // The suffix's sizeof counts its NUL: 9 characters and 1 make 10, so a job id of up to 90
  // characters passes.
  return std::strlen(job_id) + sizeof kFailureEventSuffix <= kFailureEventNameSize &&
         std::strpbrk(job_id, "/\\") == nullptr;
}

// Tells the launcher that the job cannot start.
void SetFailureEvent() {
  if (!IsUsableJobId(g_pszJobId)) return;
  char name[sizeof g_pszJobId + sizeof kFailureEventSuffix];  // fits 100: the id is usable
  std::snprintf(name, sizeof name, "%s%s", g_pszJobId, kFailureEventSuffix);
  // Opens the event of that name if it exists, otherwise creates it: manual-reset and not yet set.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, name);
  // Read at once, before another call can replace it: a successful CreateEvent reports an already
  // existing event only through the last error.
  const DWORD error = GetLastError();
  if (event == nullptr) return;
  if (error != ERROR_ALREADY_EXISTS) {
    nt_tcp_log_event("Mutex was not previously created, error: %d\n", static_cast<int>(error));
  }
  SetEvent(event);
  CloseHandle(event);
}

// MPI_COMNIC, when set and not empty, takes precedence over the machine's host name. Needs Winsock
// started, since a failure is read with WSAGetLastError.
void ReadAdvertisedHost() {
  char comnic[kHostNameSize] = {};
  if (ReadVariable("MPI_COMNIC", comnic, sizeof comnic) && comnic[0] != '\0') {
    CopyStringField(g_pszHost, comnic, kHostNameSize);
    return;
  }
  if (tarvo::platform::HostName(g_pszHost, kHostNameSize) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error == WSAEFAULT) {
      nt_tcp_init_error(error, "Cannot handle hostnames longer than 100 characters");
    }
    nt_tcp_init_error(error, "gethostname failed");
  }
}

// Must pass before BuildProcTable, which sizes the table by g_nNproc and indexes it with g_nIproc.
void CheckJob() {
  if (g_nNproc < 1) nt_tcp_init_error(1, "Invalid number of processes: %d", g_nNproc);
  if (g_nNproc > kMaxProcesses) {
    nt_tcp_init_error(1, "Current implementation limited to %d processes\n", kMaxProcesses);
  }
  if (!IsRank(g_nIproc)) {
    nt_tcp_init_error(1, "Rank out of range: %d is not between 0 and %d", g_nIproc, g_nNproc);
  }
  // Only a launched job uses the id, to name the failure event, so a process started by hand may
  // go without one.
  if (g_bLaunched && !IsUsableJobId(g_pszJobId)) {
    nt_tcp_init_error(1, "Invalid job id: longer than %d characters or holding a path character",
                      static_cast<int>(kFailureEventNameSize - sizeof kFailureEventSuffix));
  }
}

void BuildProcTable() {
  pProcTable = new (std::nothrow) ProcTableEntry[static_cast<size_t>(g_nNproc)];
  if (pProcTable == nullptr) {
    nt_tcp_init_error(1, "Unable to allocate memory for the proc table in MPID_Init");
  }
  for (int rank = 0; rank < g_nNproc; ++rank) {
    // Manual-reset and initially unset, one for each rank.
    pProcTable[rank].registered_event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  ProcTableEntry &own = pProcTable[g_nIproc];
  GetModuleFileName(nullptr, own.exename, kExeNameSize);
  CopyStringField(own.host, g_pszHost, kHostNameSize);
  own.pid = static_cast<int>(GetCurrentProcessId());
}

// Passes `ready` to the new thread as its parameter and waits up to ten seconds for it to be set.
// Returns only when the thread has reported itself set up; other outcomes end the process.
HANDLE StartThread(LPTHREAD_START_ROUTINE routine, HANDLE ready, const char *spawn_failure,
                   const char *setup_timeout) {
  HANDLE thread = CreateThread(nullptr, 0, routine, ready, 0, nullptr);
  if (thread == nullptr) nt_tcp_init_error(static_cast<int>(GetLastError()), "%s", spawn_failure);
  if (WaitForSingleObject(ready, kThreadSetupWaitMs) != WAIT_OBJECT_0) {
    nt_tcp_init_error(1, "%s", setup_timeout);
  }
  // The event is manual-reset and serves both threads in turn. Left set, it would let the wait for
  // the second thread return at once.
  ResetEvent(ready);
  return thread;
}

// Writes rank 0's control port as text into the file that MPI_EXTRA names, which must exist
// already. Port 5000 gives six bytes: four digits, the newline and the NUL.
void PublishControlPort() {
  HANDLE file = CreateFile(g_pszExtra, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Kept before logging, which may change the last error.
    const int error = static_cast<int>(GetLastError());
    nt_tcp_log_event("CreateFile failed: %s\n", g_pszExtra);
    nt_tcp_init_error(error, "CreateFile failed: %s", g_pszExtra);
  }
  char record[16];
  const int length = std::snprintf(record, sizeof record, "%d\n", g_nRootPort);
  DWORD written = 0;
  WriteFile(file, record, static_cast<DWORD>(length) + 1, &written, nullptr);  // and its NUL
  CloseHandle(file);
}

void Start(int *argc, char ***argv) {
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i] != nullptr && std::strcmp((*argv)[i], "-nt_tcp_verbose") == 0) {
      g_bVerbose = true;
      (*argv)[i] = nullptr;
    }
  }
  nt_tcp_squeeze_args(argc, *argv);

  ReadEnvironment();
  TakeFinishAddress();
  WSADATA data;
  if (int result = WSAStartup(MAKEWORD(2, 0), &data)) {
    nt_tcp_init_error(result, "Winsock2 dll not initialized");
  }
  ReadAdvertisedHost();
  CheckJob();
  BuildProcTable();

  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) nt_tcp_init_error(1, "Unable to create an event in MPID_Init");
  g_hCommunicationThread =
      StartThread(CommunicationThread, ready, "Unable to spawn CommunicationThread",
                  "Communication thread setup timed out");
  g_hControlLoopThread = StartThread(ControlLoopThread, ready, "Unable to spawn ControlLoopThread",
                                     "Control thread setup timed out");
  if (g_nIproc == 0) {
    g_nRootPort = pProcTable[0].control_port;
    if (g_bLaunched) PublishControlPort();
  }
  SendInitDataToRoot();
  if (g_nIproc == 0) WaitForSingleObject(g_hAllRegisteredEvent, INFINITE);
  CloseHandle(ready);
}

}  // namespace

// An exception from the start-up ends the process here, so *rank and *size are written only after
// a complete start.
void MPID_NT_Tcp_Init(int *argc, char ***argv, int *rank, int *size) {
  try {
    Start(argc, argv);
  } catch (...) {
    nt_tcp_error("Exception caught in Init.", 1);
  }
  *rank = g_nIproc;
  *size = g_nNproc;
}

void nt_tcp_init_error(int code, const char *format, ...) {
  // Has to come before nt_tcp_verrorf, which does not return.
  if (g_bLaunched && g_nIproc == 0) SetFailureEvent();
  va_list args;
  va_start(args, format);
  nt_tcp_verrorf(code, format, args);
}

void nt_tcp_squeeze_args(int *argc, char **argv) { tarvo::platform::CompactArgv(argc, argv); }

int MPID_NT_Tcp_GetProcessInfo(int rank, char **host, char **exename) {
  if (!IsRank(rank)) return -1;
  ProcTableEntry &entry = pProcTable[rank];
  // A pid of 0 marks an entry whose details are not known yet, so they are requested on first use.
  if (entry.pid == 0) GetProcessInfo(rank);
  *host = entry.host;
  *exename = entry.exename;
  return entry.pid;
}
