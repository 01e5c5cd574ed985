// The rendezvous protocol: the sender announces ("request send") and keeps its data; the
// receiver, once a matching receive is posted, answers "ok to send" with a transfer type;
// the data then travels as one transport message of that type. A message to the process
// itself is copied straight from the sender's buffer.

#include <algorithm>

#include "device/abort.h"
#include "device/channel.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/flow.h"
#include "device/packet.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/request.h"
#include "device/send_ids.h"
#include "device/transfer.h"
#include "device/unexpected.h"
#include "device/world.h"

int MPID_n_pending = 0;
int MPID_CH_next_transfer = MPID_FIRST_TRANSFER;
int MPID_CH_active_transfers = 0;

void MPID_CH_Rndvb_reset() {
  MPID_n_pending = 0;
  MPID_CH_next_transfer = MPID_FIRST_TRANSFER;
  MPID_CH_active_transfers = 0;
  MPID_SendId_reset();
}

namespace {

// The pending send an id names; a forged or finished id ends the process with `text`.
MPID_SendHandle *pending_send(uint32_t send_id, const char *text) {
  MPID_SendHandle *shandle = MPID_SendId_find(send_id);
  if (shandle == nullptr) MPID_Bad_send_id(send_id, text);
  if (shandle->hdr.cookie != MPIR_REQUEST_COOKIE) {
    std::fprintf(stderr, "shandle is %lx\n", reinterpret_cast<unsigned long>(shandle));
    std::fprintf(stderr, "shandle cookie is %lx\n",
                 static_cast<unsigned long>(shandle->hdr.cookie));
    MPID_Print_shandle(stderr, shandle);
    MPID_Abort(nullptr, 1, "MPI internal", text);
  }
  return shandle;
}

// The announced send's data has gone or been copied.
void finish_send(uint32_t send_id, MPID_SendHandle *shandle) {
  MPID_SendId_release(send_id);
  --MPID_n_pending;
  MPID_Send_done(shandle);
}

// A message to the process itself: copied from the sender's buffer into the receive.
int copy_from_self(MPID_RecvHandle *rhandle, uint32_t send_id, const char *text) {
  MPID_SendHandle *shandle = pending_send(send_id, text);
  int result;
  const int n = MPID_Fit(shandle->bytes_as_contig, rhandle->len, &result);
  MPID_Copy(rhandle->buf, shandle->start, n);
  finish_send(send_id, shandle);
  rhandle->status.count = n;
  rhandle->status.MPI_ERROR = result;
  return result;
}

// Names a transfer type for the data of a matched announcement and asks for it.
void ask_for_data(MPID_RecvHandle *rhandle, uint32_t send_id, int from) {
  MPID_Window_wait(from, MPID_WAIT_RNDV);
  const int transfer = MPID_CH_next_transfer++;
  ++MPID_CH_active_transfers;
  // The data can only come once asked for, so its bytes can land in the buffer directly.
  MPID_transport->post(transfer, rhandle->buf, rhandle->status.count);
  MPID_CH_Rndvb_ok_to_send(send_id, transfer, from);
  rhandle->recv_id = transfer;
  rhandle->from = from;
  rhandle->wait = MPID_CH_Rndvb_recv_wait;
  rhandle->test = MPID_CH_Rndvb_recv_test;
  rhandle->push = nullptr;
  rhandle->hdr.is_complete = 0;
}

// Takes the data that has arrived for the receive.
int take_data(MPID_RecvHandle *rhandle) {
  const int received = MPID_RECV_TRANSFER(rhandle->recv_id, rhandle->buf, rhandle->status.count);
  // Fewer bytes than announced: the status tells what arrived.
  if (received >= 0 && received < rhandle->status.count) rhandle->status.count = received;
  // A type in use is never named again: the counter winds back only over the newest one,
  // and to the first when no transfer is left.
  if (--MPID_CH_active_transfers == 0) {
    MPID_CH_next_transfer = MPID_FIRST_TRANSFER;
  } else if (rhandle->recv_id == MPID_CH_next_transfer - 1) {
    --MPID_CH_next_transfer;
  }
  MPID_Recv_done(rhandle);
  return 0;
}

void print_announcement(const MPID_Packet &packet) {
  if (MPID_DebugFlag)
    MPID_Print_packet(MPID_DEBUG_FILE != nullptr ? MPID_DEBUG_FILE : stdout, packet);
}

}  // namespace

int MPID_CH_Rndvb_isend(void *buf, int len, int lrank, int tag, int context_id, int dest,
                        MPID_SendHandle *shandle) {
  const uint32_t send_id = MPID_SendId_new(shandle);
  if (send_id == 0) return MPI_ERR_INTERN;
  MPID_Window_wait(dest, MPID_WAIT_RNDV);
  MPID_Packet packet = MPID_Pkt_message(MPID_PKT_REQUEST_SEND, context_id, lrank, tag, len, dest);
  packet.send_id = send_id;
  shandle->hdr.is_complete = 0;
  shandle->start = buf;
  shandle->bytes_as_contig = len;
  shandle->wait = MPID_CH_Rndvb_wait_send;
  shandle->test = nullptr;
  shandle->finish = nullptr;
  ++MPID_n_pending;
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  const int bytes = MPID_Pkt_encode(packet, raw);
  print_announcement(packet);
  MPID_SEND_CONTROL(raw, bytes, dest);
  return 0;
}

int MPID_CH_Rndvb_send(void *buf, int len, int lrank, int tag, int context_id, int dest) {
  MPID_SendHandle shandle{};
  shandle.hdr.kind = MPIR_REQ_SEND;
  shandle.hdr.cookie = MPIR_REQUEST_COOKIE;
  shandle.hdr.ref_count = 1;
  const int result = MPID_CH_Rndvb_isend(buf, len, lrank, tag, context_id, dest, &shandle);
  if (result != 0) return result;
  return MPID_SLOT(shandle.wait, "req->wait")(&shandle);
}

int MPID_CH_Rndvb_wait_send(MPID_SendHandle *shandle) {
  while (!shandle->hdr.is_complete) MPID_DeviceCheck(1);
  return 0;
}

int MPID_CH_Rndvb_ok_to_send(uint32_t send_id, int recv_id, int partner) {
  MPID_Packet packet{};
  packet.mode = MPID_PKT_OK_TO_SEND;
  packet.lrank = static_cast<unsigned>(MPID_MyWorldRank);
  packet.to = partner;
  packet.src = MPID_MyWorldRank;
  packet.seqnum = MPID_PKT_OK_TO_SEND_BYTES;
  packet.send_id = send_id;
  packet.recv_id = recv_id;
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  const int bytes = MPID_Pkt_encode(packet, raw);
  print_announcement(packet);
  MPID_SEND_CONTROL(raw, bytes, partner);
  return 0;
}

int MPID_CH_Rndvb_irecv(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet) {
  MPID_Window_count(from);
  int result;
  const int n = MPID_Fit(packet->len, rhandle->len, &result);
  rhandle->hdr.cookie = MPIR_REQUEST_COOKIE;
  rhandle->status.count = n;
  rhandle->status.MPI_TAG = packet->tag;
  rhandle->status.MPI_SOURCE = static_cast<int>(packet->lrank);
  rhandle->status.MPI_ERROR = result;
  rhandle->from = from;
  if (from == MPID_MyWorldRank) {
    copy_from_self(rhandle, packet->send_id, "Bad address in Rendezvous send (irecv-self)");
    MPID_Recv_done(rhandle);
    return result;
  }
  rhandle->send_id = packet->send_id;
  ask_for_data(rhandle, packet->send_id, from);
  return result;
}

int MPID_CH_Rndvb_save(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet) {
  MPID_Window_count(from);
  if (from == MPID_MyWorldRank) return MPID_CH_Rndvb_save_self(uhandle, from, packet);
  MPID_Save_message(uhandle, from, packet, MPID_CH_Rndvb_unxrecv_start, 0);
  uhandle->send_id = packet->send_id;
  return 0;
}

int MPID_CH_Rndvb_save_self(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet) {
  MPID_Save_message(uhandle, from, packet, MPID_CH_Rndvb_start_self, 0);
  uhandle->send_id = packet->send_id;
  return 0;
}

int MPID_CH_Rndvb_unxrecv_start(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle) {
  rhandle->status = uhandle->status;
  int result;
  rhandle->status.count = MPID_Fit(uhandle->status.count, rhandle->len, &result);
  rhandle->status.MPI_ERROR = result;
  rhandle->send_id = uhandle->send_id;
  ask_for_data(rhandle, uhandle->send_id, uhandle->from);
  MPID_Unexpected_release(uhandle);
  return result;
}

int MPID_CH_Rndvb_start_self(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle) {
  rhandle->status = uhandle->status;
  rhandle->from = uhandle->from;
  const int result =
      copy_from_self(rhandle, uhandle->send_id, "Bad address in Rendezvous send (unx_start_self)");
  MPID_Unexpected_release(uhandle);
  MPID_Recv_done(rhandle);
  return result;
}

int MPID_CH_Rndvb_ack(const MPID_Packet *packet, int from) {
  MPID_Window_count(from);
  MPID_SendHandle *shandle = pending_send(packet->send_id, "Bad address in Rendezvous send (ack)");
  if (shandle->ready != nullptr) {
    MPID_transport->send_as_ready(packet->recv_id, shandle->start, shandle->bytes_as_contig, from,
                                  shandle->ready, shandle->ready_context);
  } else {
    MPID_SEND_TRANSFER(packet->recv_id, shandle->start, shandle->bytes_as_contig, from);
  }
  finish_send(packet->send_id, shandle);
  return 0;
}

int MPID_CH_Rndvb_recv_wait(MPID_RecvHandle *rhandle) {
  // Packets are handled while the data is awaited; the wait sleeps on the queue for either.
  while (!MPID_transport->probe(rhandle->recv_id)) {
    if (MPID_transport->wait_either(0, rhandle->recv_id) == 0) MPID_Progress(0);
  }
  return take_data(rhandle);
}

int MPID_CH_Rndvb_recv_test(MPID_RecvHandle *rhandle) {
  // The probe reads what has come meanwhile; the data is taken only once all of it is in, so
  // that the test never waits for the rest.
  if (!MPID_transport->probe(rhandle->recv_id)) return 0;
  bool complete = false;
  MPID_transport->landed(rhandle->recv_id, &complete);
  return complete ? take_data(rhandle) : 0;
}

namespace {

// The receive of contiguous data a request is, or null for any other request.
const MPID_RecvHandle *contiguous_receive(const MPIR_Request *request) {
  if (request->kind != MPIR_REQ_RECV && request->kind != MPIR_REQ_PRECV) return nullptr;
  const auto *rhandle = reinterpret_cast<const MPID_RecvHandle *>(request);
  return rhandle->datatype == nullptr ? rhandle : nullptr;
}

// A rendezvous transfer asked for whose message fits the buffer: a longer one lands
// elsewhere, and reaches the buffer only as the receive completes.
bool landing_in_place(const MPID_RecvHandle *rhandle) {
  return rhandle->test == MPID_CH_Rndvb_recv_test && rhandle->status.MPI_ERROR == MPI_SUCCESS;
}

}  // namespace

bool MPID_RecvLanding(const MPIR_Request *request) {
  const MPID_RecvHandle *rhandle = contiguous_receive(request);
  return rhandle != nullptr && (rhandle->hdr.is_complete || landing_in_place(rhandle));
}

int MPID_RecvLanded(const MPIR_Request *request) {
  const MPID_RecvHandle *rhandle = contiguous_receive(request);
  if (rhandle == nullptr) return 0;
  if (rhandle->hdr.is_complete) return rhandle->len;
  if (!landing_in_place(rhandle)) return 0;
  bool complete = false;
  const int landed = MPID_transport->landed(rhandle->recv_id, &complete);
  return complete ? rhandle->len : std::min(landed, rhandle->len);
}

void MPID_Print_shandle(FILE *stream, const MPID_SendHandle *shandle) {
  std::fprintf(stream,
               "shandle at %lx\n\tcookie     \t= %lx\n\tis_complete\t= %d\n\tstart      \t= "
               "%lx\n\tbytes_as_contig\t= %d\n",
               reinterpret_cast<unsigned long>(shandle),
               static_cast<unsigned long>(shandle->hdr.cookie), shandle->hdr.is_complete,
               reinterpret_cast<unsigned long>(shandle->start), shandle->bytes_as_contig);
}

MPID_Protocol *MPID_CH_Rndvb_setup() {
  MPID_Protocol slots{};
  slots.send = MPID_CH_Rndvb_send;
  slots.isend = MPID_CH_Rndvb_isend;
  slots.irecv = MPID_CH_Rndvb_irecv;
  slots.unex = MPID_CH_Rndvb_save;
  slots.do_ack = MPID_CH_Rndvb_ack;
  return MPID_Protocol_new(slots);
}
