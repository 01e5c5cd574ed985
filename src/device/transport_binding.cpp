// The library's binding of the device to the TCP transport.
#include "device/transport_port.h"
#include "transport/transport.h"

namespace {

// Fits the TCP transport's calls to the signatures of MPID_TransportPort, so that the device
// reaches them through the table at the end. Most wrappers pass their arguments straight on; the
// receive and the clock wrappers turn results that come back through pointers into return values.
// The fatal exit and the process information already have the right form and enter the table
// unwrapped.
void tcp_init(int *argc, char ***argv, int *rank, int *size) {
  MPID_NT_Tcp_Init(argc, argv, rank, size);
}

int tcp_end() { return MPID_NT_Tcp_End(); }

void tcp_send(int type, const void *buffer, int length, int dest) {
  // The transport only reads the buffer; NT_PIbsend's fixed signature takes a plain pointer.
  NT_PIbsend(type, const_cast<void *>(buffer), length, dest, 0);
}

void tcp_send_pair(int first_type, const void *first, int first_length, int second_type,
                   const void *second, int second_length, int dest) {
  NT_PIbsend_pair(first_type, first, first_length, second_type, second, second_length, dest);
}

void tcp_send_as_ready(int type, const void *buffer, int length, int dest,
                       int (*ready)(void *context), void *context) {
  NT_PIbsend_as_ready(type, buffer, length, dest, ready, context);
}

int tcp_recv(int type, void *buffer, int capacity, int *source) {
  int received = 0;
  const int result = Recv(type, buffer, capacity, 0, &received);
  *source = g_nRecvSource;
  // Result 2 is the message longer than capacity, which the port reports as -1 in place of a
  // length: with a capacity of 64, 40 bytes return 40 and 100 bytes return -1.
  return result == 2 ? -1 : received;
}

void tcp_post(int type, void *buffer, int capacity) { NT_PIpost(type, buffer, capacity); }

int tcp_landed(int type, bool *complete) { return NT_PIlanded(type, complete); }

bool tcp_probe(int type) { return NT_PIprobe(type) != 0; }

int tcp_wait_either(int first, int second) { return NT_PIwait_either(first, second); }

double tcp_wtime() {
  double seconds;
  MPID_NT_Tcp_Wtime(&seconds);
  return seconds;
}

double tcp_wtick() {
  double seconds;
  MPID_NT_Tcp_Wtick(&seconds);
  return seconds;
}

}  // namespace

// The entries go by position, so their order must be that of the struct's fields; tcp_wtime and
// tcp_wtick have the same type and would compile if swapped.
const MPID_TransportPort MPID_transport_default = {
    tcp_init,          tcp_end,
    tcp_send,          tcp_send_pair,
    tcp_send_as_ready, tcp_recv,
    tcp_post,          tcp_landed,
    tcp_probe,         tcp_wait_either,
    nt_tcp_error,      tcp_wtime,
    tcp_wtick,         MPID_NT_Tcp_GetProcessInfo,
};
