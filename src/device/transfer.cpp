// Sends and receives: the choice of protocol by length and credit, the contiguous forms and
// the datatype forms over them.
#include "device/transfer.h"
#include "device/memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "device/abort.h"
#include "device/datatype_record.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/faults.h"
#include "device/flow.h"
#include "device/hooks.h"
#include "device/packet.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/queue.h"
#include "device/request.h"
#include "device/world.h"

namespace {

// The device that reaches dest; null (with the error set) when there is none.
MPID_Device *device_for(int dest, int *error) {
  if (MPID_devset == nullptr || dest < 0 || dest >= MPID_WorldSize) {
    *error = MPI_ERR_RANK;
    return nullptr;
  }
  return MPID_devset->dev[dest];
}

// The fields a packet carries in 16 and 11 bits: the start-up and the context allocation
// keep them in range, so anything else is a broken invariant.
void check_packet_fields(int lrank, int context_id) {
  if (lrank < 0 || static_cast<unsigned>(lrank) > MPID_PKT_MAX_LRANK || context_id < 0 ||
      static_cast<unsigned>(context_id) > MPID_PKT_MAX_CONTEXT)
    MPID_Abort(nullptr, 1, "MPI internal", "Rank or context id beyond the packet's fields");
}

// The checks every send makes; the device to use, or null with the error set.
MPID_Device *start_send(void *buf, int len, int lrank, int context_id, int dest, int *error) {
  MPID_Device *dev = device_for(dest, error);
  if (dev == nullptr) return nullptr;
  if (len < 0) {
    *error = MPI_ERR_COUNT;
    return nullptr;
  }
  if (buf == nullptr && len > 0) {
    *error = MPI_ERR_BUFFER;
    return nullptr;
  }
  check_packet_fields(lrank, context_id);
  return dev;
}

MPID_Protocol *choose(MPID_Device *dev, int len, int dest) {
  if (len < dev->short_len) return dev->short_msg;
  if (len < dev->long_len && MPID_Flow_has_credit(dest)) return dev->long_msg;
  return dev->vlong_msg;
}

void debug_send(const char *text, int tag, int dest, int context_id, int len) {
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d]%s of tag = %d, dest = %d, ctx = %d, len = %d, mode = %s(%s:%d)\n",
                      MPID_MyWorldRank, text, tag, dest, context_id, len,
                      len < MPID_SHORT_LEN ? "short" : "long", __FILE_NAME__, __LINE__);
}

// count x size of the datatype in bytes; false (MPI_ERR_COUNT) when that does not fit an int.
bool message_bytes(int count, const MPIR_Datatype *datatype, int *bytes, int *error) {
  const int64_t total = int64_t{count} * int64_t{datatype->size};
  if (total < 0 || total > INT_MAX) {
    *error = MPI_ERR_COUNT;
    return false;
  }
  *bytes = static_cast<int>(total);
  return true;
}

bool sent_as_contiguous(const MPIR_Datatype *datatype) {
  return datatype->is_contig && datatype->size > 0;
}

// A packed copy of a non-contiguous message; false with the error set when it cannot be made.
// A message of no bytes needs no buffer.
bool pack_message(void *buf, int count, MPIR_Datatype *datatype, MPIR_Communicator *comm, int dest,
                  void **packed, int *length, int *error) {
  *packed = nullptr;
  *length = 0;
  int size = 0;
  if (int code = MPID_Pack_size(count, datatype, 0, &size); code != 0) {
    *error = code;
    return false;
  }
  if (size <= 0) return true;
  *packed = MPID_Packed_take(static_cast<size_t>(size));
  if (*packed == nullptr) {
    *error = MPI_ERR_INTERN;
    return false;
  }
  int position = 0;
  int code = 0;
  MPID_Pack(buf, count, datatype, *packed, size, &position, comm, dest, 0, 0, &code);
  if (code != 0) {
    MPID_Packed_give(*packed);
    *packed = nullptr;
    *error = code;
    return false;
  }
  *length = position;
  return true;
}

void MPID_PackMessageFree(MPID_SendHandle *shandle) {
  MPID_Packed_give(shandle->start);
  shandle->start = nullptr;
  shandle->finish = nullptr;
}

void MPID_UnpackMessageComplete(MPID_RecvHandle *rhandle) {
  int in_position = 0, out_position = 0;
  MPID_Unpack(rhandle->buf, rhandle->status.count, nullptr, &in_position, rhandle->start,
              rhandle->count, rhandle->datatype, &out_position, rhandle->msgrep,
              rhandle->status.MPI_SOURCE, &rhandle->status.MPI_ERROR);
  rhandle->status.count = out_position;
  MPID_Packed_give(rhandle->buf);
  rhandle->buf = nullptr;
  MPID_hooks.type_release(&rhandle->datatype);
  rhandle->finish = nullptr;
}

// Posts a receive or continues it with the oldest matching unexpected message. True when the
// receive now is in the posted queue or matched (err then holds a truncation or a failed
// save), false when it could not be posted.
bool search_and_post(MPID_RecvHandle *rhandle, int src, int tag, int context_id, int *error) {
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d]%s for tag = %d, source = %d, ctx = %d, (%s:%d)\n", MPID_MyWorldRank,
                      "R starting recv", tag, src, context_id, __FILE_NAME__, __LINE__);
  MPID_RecvHandle *found = nullptr;
  const int posted = MPID_Search_unexpected_queue_and_post(src, tag, context_id, rhandle, &found);
  if (found != nullptr) {
    MPID_DEBUG("R Found in unexpected queue");
    *error = MPID_SLOT(found->push, "req->push")(rhandle, found);
    return true;
  }
  if (posted != 0) {
    *error = posted;
    return false;
  }
  return true;
}

bool irecv_contig(void *buf, int len, int src, int tag, int context_id, MPID_RecvHandle *rhandle,
                  int *error) {
  if (buf == nullptr && len > 0) {
    *error = MPI_ERR_BUFFER;
    return false;
  }
  rhandle->len = len;
  rhandle->buf = buf;
  rhandle->hdr.is_complete = 0;
  rhandle->wait = nullptr;
  rhandle->test = nullptr;
  rhandle->finish = nullptr;
  return search_and_post(rhandle, src, tag, context_id, error);
}

bool irecv_datatype(void *buf, int count, MPIR_Datatype *datatype, int src, int tag, int context_id,
                    MPID_RecvHandle *rhandle, int *error) {
  rhandle->finish = nullptr;
  int bytes;
  if (!message_bytes(count, datatype, &bytes, error)) return false;
  if (sent_as_contiguous(datatype))
    return irecv_contig(buf, bytes, src, tag, context_id, rhandle, error);
  // A packed buffer, unpacked into the user's layout when the receive completes.
  int size = 0;
  if (int code = MPID_Pack_size(count, datatype, 0, &size); code != 0) {
    *error = code;
    return false;
  }
  void *packed = nullptr;
  if (size > 0 && (packed = MPID_Packed_take(static_cast<size_t>(size))) == nullptr) {
    *error = MPI_ERR_INTERN;
    return false;
  }
  rhandle->len = size;
  rhandle->buf = packed;
  rhandle->start = buf;
  rhandle->count = count;
  rhandle->datatype = MPID_hooks.type_addref(datatype);
  rhandle->hdr.is_complete = 0;
  rhandle->wait = nullptr;
  rhandle->test = nullptr;
  rhandle->finish = MPID_UnpackMessageComplete;
  if (search_and_post(rhandle, src, tag, context_id, error)) return true;
  rhandle->finish = nullptr;
  MPID_Packed_give(packed);
  rhandle->buf = nullptr;
  MPID_hooks.type_release(&rhandle->datatype);
  return false;
}

}  // namespace

void MPID_SendContig(MPIR_Communicator *, void *buf, int len, int lrank, int tag, int context_id,
                     int dest, int *error) {
  MPID_Device *dev = start_send(buf, len, lrank, context_id, dest, error);
  if (dev == nullptr) return;
  debug_send("S Starting Send", tag, dest, context_id, len);
  MPID_Protocol *proto = choose(dev, len, dest);
  *error = MPID_SLOT(proto->send, "dev->proto->send")(buf, len, lrank, tag, context_id, dest);
}

void MPID_IsendContigAsReady(MPIR_Communicator *, void *buf, int len, int lrank, int tag,
                             int context_id, int dest, int (*ready)(void *context), void *context,
                             MPID_SendHandle *shandle, int *error) {
  shandle->finish = nullptr;
  if (start_send(buf, len, lrank, context_id, dest, error) == nullptr) return;
  debug_send("S Starting Isend as its data becomes ready", tag, dest, context_id, len);
  shandle->ready = ready;
  shandle->ready_context = context;
  *error = MPID_CH_Rndvb_isend(buf, len, lrank, tag, context_id, dest, shandle);
}

void MPID_IsendContig(MPIR_Communicator *, void *buf, int len, int lrank, int tag, int context_id,
                      int dest, MPID_SendHandle *shandle, int *error) {
  shandle->finish = nullptr;
  MPID_Device *dev = start_send(buf, len, lrank, context_id, dest, error);
  if (dev == nullptr) return;
  debug_send("S Starting Isend", tag, dest, context_id, len);
  MPID_Protocol *proto = choose(dev, len, dest);
  *error =
      MPID_SLOT(proto->isend, "dev->proto->isend")(buf, len, lrank, tag, context_id, dest, shandle);
}

void MPID_IssendContig(MPIR_Communicator *, void *buf, int len, int lrank, int tag, int context_id,
                       int dest, MPID_SendHandle *shandle, int *error) {
  MPID_Device *dev = start_send(buf, len, lrank, context_id, dest, error);
  if (dev == nullptr) return;
  debug_send("S Starting Issend", tag, dest, context_id, len);
  *error = MPID_SLOT(dev->rndv->isend, "dev->rndv->isend")(buf, len, lrank, tag, context_id, dest,
                                                           shandle);
}

void MPID_IrecvContig(MPIR_Communicator *, void *buf, int len, int src, int tag, int context_id,
                      MPID_RecvHandle *rhandle, int *error) {
  irecv_contig(buf, len, src, tag, context_id, rhandle, error);
}

void MPID_SendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                       int lrank, int tag, int context_id, int dest, int *error) {
  int bytes;
  if (!message_bytes(count, datatype, &bytes, error)) return;
  if (sent_as_contiguous(datatype)) {
    MPID_SendContig(comm, buf, bytes, lrank, tag, context_id, dest, error);
    return;
  }
  void *packed;
  int length;
  if (!pack_message(buf, count, datatype, comm, dest, &packed, &length, error)) return;
  MPID_SendContig(comm, packed, length, lrank, tag, context_id, dest, error);
  MPID_Packed_give(packed);
}

namespace {

using ContiguousIsend = void (*)(MPIR_Communicator *, void *, int, int, int, int, int,
                                 MPID_SendHandle *, int *);

// A non-blocking datatype send through its contiguous form: the data as it lies, or a
// packed copy, freed now when the send has completed already, else when it completes.
void isend_datatype(ContiguousIsend isend, MPIR_Communicator *comm, void *buf, int count,
                    MPIR_Datatype *datatype, int lrank, int tag, int context_id, int dest,
                    MPID_SendHandle *shandle, int *error) {
  int bytes;
  if (!message_bytes(count, datatype, &bytes, error)) return;
  if (sent_as_contiguous(datatype)) {
    isend(comm, buf, bytes, lrank, tag, context_id, dest, shandle, error);
    return;
  }
  void *packed;
  int length;
  if (!pack_message(buf, count, datatype, comm, dest, &packed, &length, error)) return;
  isend(comm, packed, length, lrank, tag, context_id, dest, shandle, error);
  if (shandle->hdr.is_complete || *error != 0) {
    MPID_Packed_give(packed);
  } else {
    shandle->start = packed;
    shandle->finish = MPID_PackMessageFree;
  }
}

}  // namespace

void MPID_IsendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                        int lrank, int tag, int context_id, int dest, MPID_SendHandle *shandle,
                        int *error) {
  shandle->finish = nullptr;
  isend_datatype(MPID_IsendContig, comm, buf, count, datatype, lrank, tag, context_id, dest,
                 shandle, error);
}

void MPID_IssendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                         int lrank, int tag, int context_id, int dest, MPID_SendHandle *shandle,
                         int *error) {
  isend_datatype(MPID_IssendContig, comm, buf, count, datatype, lrank, tag, context_id, dest,
                 shandle, error);
}

void MPID_IrecvDatatype(MPIR_Communicator *, void *buf, int count, MPIR_Datatype *datatype, int src,
                        int tag, int context_id, MPID_RecvHandle *rhandle, int *error) {
  irecv_datatype(buf, count, datatype, src, tag, context_id, rhandle, error);
}

void MPID_RecvDatatype(MPIR_Communicator *, void *buf, int count, MPIR_Datatype *datatype, int src,
                       int tag, int context_id, MPI_Status *status, int *error) {
  MPID_RecvHandle rhandle{};
  rhandle.hdr.kind = MPIR_REQ_RECV;
  rhandle.hdr.cookie = MPIR_REQUEST_COOKIE;
  rhandle.hdr.ref_count = 1;
  // A receive that was posted or matched runs to its end even when matching reported a
  // truncation: the status is delivered and a rendezvous message's data taken.
  if (irecv_datatype(buf, count, datatype, src, tag, context_id, &rhandle, error))
    MPID_RecvComplete(&rhandle, status, error);
}
