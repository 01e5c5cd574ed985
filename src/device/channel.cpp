/*
 * Forwards the device's sends, receives, clock and process queries to the transport table behind
 * MPID_transport. Sends and receives are bracketed by a begin and an end trace event, so a begin
 * without its end shows the call in which a rank is stuck. Each receive asks for one message type,
 * which must equal the type the sender used.
 */
#include "device/channel.h"

#include <unistd.h>

#include "device/debug.h"
#include "device/world.h"

const MPID_TransportPort *MPID_transport = &MPID_transport_default;

void MPID_Transport_fatal(const char *text, int code) {
  MPID_transport->fatal(text, code);
  // Guarantees that control does not come back even if the transport's fatal routine returns;
  // MPID_Abort, declared noreturn, relies on this through the channel device.
  _exit(1);
}

double MPID_Wtime() { return MPID_transport->wtime(); }

double MPID_Wtick() { return MPID_transport->wtick(); }

int MPID_Process_info(int rank, char **host, char **exename) {
  return MPID_transport->process_info(rank, host, exename);
}

void MPID_Send_control(const void *packet, int length, int dest, const char *file, int line) {
  MPID_Trace_event("BSendControl", dest, file, line);
  MPID_transport->send(0, packet, length, dest);
  MPID_Trace_event("ESendControl", dest, file, line);
}

void MPID_Send_control_and_eager_data(const void *packet, int packet_length, const void *buf,
                                      int length, int dest, const char *file, int line) {
  // One call, traced as the two sends it stands for.
  MPID_Trace_event("BSendControl", dest, file, line);
  // Rank 2 sends its data as type 3, the type that MPID_Recv_eager_data asks for when from is 2.
  // The + 1 keeps rank 0's data off type 0, which carries the packets.
  MPID_transport->send_pair(0, packet, packet_length, MPID_Eager_type(MPID_MyWorldRank), buf,
                            length, dest);
  MPID_Trace_event("ESendControl", dest, file, line);
  // Both data events follow the finished call, so the gap between them does not measure the data
  // transfer.
  MPID_Trace_event("BSend", dest, file, line);
  MPID_Trace_event("ESend", dest, file, line);
}

void MPID_Send_transfer(int transfer, const void *buf, int length, int dest, const char *file,
                        int line) {
  MPID_Trace_event("BSendTransfer", transfer, file, line);
  MPID_transport->send(transfer, buf, length, dest);
  MPID_Trace_event("ESendTransfer", transfer, file, line);
}

int MPID_Recv_packet(void *buffer, int capacity, int *from, const char *file, int line) {
  // The sender is unknown until the packet is in, hence -1. The end event reads *from, so from
  // must not be null.
  MPID_Trace_event("BRecvAny", -1, file, line);
  const int length = MPID_transport->recv(0, buffer, capacity, from);
  MPID_Trace_event("ERecvAny", *from, file, line);
  return length;
}

int MPID_Recv_eager_data(int from, void *buf, int capacity, const char *file, int line) {
  // The type already selects the sender; source only feeds the end event.
  int source = -1;
  MPID_Trace_event("BRecvFrom", from, file, line);
  const int length = MPID_transport->recv(MPID_Eager_type(from), buf, capacity, &source);
  MPID_Trace_event("ERecvFrom", source, file, line);
  return length;
}

int MPID_Recv_transfer(int transfer, void *buf, int capacity, const char *file, int line) {
  // Filled by the transport but not used further: both events name the transfer instead.
  int source = -1;
  MPID_Trace_event("BRecvTransfer", transfer, file, line);
  const int length = MPID_transport->recv(transfer, buf, capacity, &source);
  MPID_Trace_event("ERecvTransfer", transfer, file, line);
  return length;
}
