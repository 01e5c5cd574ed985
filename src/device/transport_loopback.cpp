// The library's transport binding until the TCP data channel and its start-up exist: an
// in-process loopback over the process's message queue, for a job of one process. Every
// message goes to the process itself; a wait for a message that nothing is left to send
// ends the process instead of hanging it.
#include <cstdlib>
#include <cstring>

#include "device/argv_compact.h"
#include "device/transport_port.h"
#include "device/world.h"
#include "platform/event.h"
#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"

namespace {

constexpr char kVerboseOption[] = "-nt_tcp_verbose";

void loopback_init(int *argc, char ***argv) {
  if (argc != nullptr && argv != nullptr && *argv != nullptr) {
    for (int i = 1; i < *argc; ++i) {
      if ((*argv)[i] != nullptr && std::strcmp((*argv)[i], kVerboseOption) == 0) {
        g_bVerbose = true;
        (*argv)[i] = nullptr;
      }
    }
    MPID_Argv_compact(argc, *argv);
  }
  const char *nproc = std::getenv("MPI_NPROC");
  if (nproc != nullptr && std::atoi(nproc) != 1)
    nt_tcp_errorf(1, "Current implementation limited to %d processes\n", 1);
  g_nIproc = 0;
  MPID_MyWorldRank = 0;
  MPID_WorldSize = 1;
}

int loopback_end() { return 0; }

void loopback_send(int type, const void *buffer, int length, int dest) {
  if (dest != 0) nt_tcp_errorf(1, "Send out of range: %d is not between 0 and %d", dest, 1);
  MsgEventSlot *slot = nullptr;
  void *target = g_MsgQueue.Insert(type, length, 0, &slot);
  if (length > 0) std::memcpy(target, buffer, static_cast<size_t>(length));
  SetEvent(slot->event);
}

[[noreturn]] void nothing_can_arrive(int type) {
  nt_tcp_errorf(1, "Waiting for a message of type %d that no process can send", type);
}

bool loopback_probe(int type) {
  int source;
  return g_MsgQueue.Probe(type, &source);
}

int loopback_recv(int type, void *buffer, int capacity, int *source) {
  if (!loopback_probe(type)) nothing_can_arrive(type);
  int length = capacity;
  g_MsgQueue.FillBuffer(type, buffer, &length, source);
  return length;
}

int loopback_wait_either(int first, int second) {
  if (!loopback_probe(first) && !loopback_probe(second)) nothing_can_arrive(first);
  return g_MsgQueue.WaitEither(first, second);
}

}  // namespace

const MPID_TransportPort MPID_transport_default = {
    loopback_init,  loopback_end,         loopback_send, loopback_recv,
    loopback_probe, loopback_wait_either, nt_tcp_error,
};
