// A rank 0 whose start-up fails: it sets the job's failure event as the library does, then ends
// with exit code 1 ("exit") or lingers until it is ended ("linger"). Other ranks say hello.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/last_error.h"

int main(int argc, char **argv) {
  const char *iproc = std::getenv("MPI_IPROC");
  const char *job_id = std::getenv("MPI_JOBID");
  const int rank = iproc != nullptr ? std::atoi(iproc) : 0;
  if (rank != 0) {
    std::printf("R%d hello\n", rank);
    return 0;
  }
  if (job_id == nullptr) return 91;
  const std::string name = std::string(job_id) + ".MPIEvent";
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) return 92;
  std::printf("R0 event-existed %s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "yes" : "no");
  std::fflush(stdout);
  SetEvent(event);
  CloseHandle(event);
  if (argc > 1 && std::strcmp(argv[1], "linger") == 0) {
    while (true) pause();
  }
  return 1;
}
