// Persistent requests: the five creating bindings, MPI_Start and MPI_Startall. A request
// binds its arguments once, holding references to its datatype and communicator, and is
// started any number of times; completion makes it inactive again.
#include <type_traits>

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/datatype/type_binding.h"
#include "mpi/pt2pt/bsend_pool.h"
#include "mpi/pt2pt/checks.h"
#include "mpi/pt2pt/completion.h"

namespace {

// Which creating binding: its name, its start routine, and whether the datatype is checked
// only after count, tag and rank.
struct InitForm {
  const char *routine;
  MPID_Isend_routine start;
  bool datatype_last;
};

constexpr InitForm kSendInit{"MPI_SEND_INIT", MPID_IsendDatatype, false};
// A ready send starts through the same device routine as a standard one; only the order of the
// argument checks differs.
constexpr InitForm kRsendInit{"MPI_RSEND_INIT", MPID_IsendDatatype, true};
constexpr InitForm kSsendInit{"MPI_SSEND_INIT", MPID_IssendDatatype, true};
constexpr InitForm kBsendInit{"MPI_BSEND_INIT", MPIR_BsendStart, false};
// The start routine stays null because no receive path reads it: start_recv calls the device
// directly.
constexpr InitForm kRecvInit{"MPI_RECV_INIT", nullptr, false};

// The argument checks in the form's order; false when one failed and was raised.
bool check_init(MPIR_Binding &b, const InitForm &form, bool receive, MPI_Comm comm,
                MPI_Datatype datatype, int count, int tag, int rank, MPIR_Datatype **type) {
  const MPIR_Msg_checks checks{.datatype = !form.datatype_last,
                               .count = true,
                               .envelope = receive ? MPIR_Envelope::receive : MPIR_Envelope::send};
  if (!MPIR_Check_message(b, checks, comm, datatype, count, tag, rank, type)) return false;
  return !form.datatype_last || MPIR_Check_type(b, datatype, type);
}

// A block of the pool for every start, reserved now; the request stays even when this fails.
int reserve_block(MPIR_Binding &b, int count, MPIR_Datatype *type, MPID_SendHandle *request) {
  if (const int code = b.inner([&] { return MPIR_Bsend_reserve(b.comm(), count, type, request); }))
    return b.raise(code);
  MPIR_Bsend_hold(request);
  return MPI_SUCCESS;
}

// The creating calls' common part: the checks, the record, its references and the bound
// arguments. 0 with *made set, or the code raised.
template <typename Record>
int create(MPIR_Binding &b, const InitForm &form, void *buf, int count, MPI_Datatype datatype,
           int rank, int tag, MPI_Comm comm, MPI_Request *request, Record **made) {
  constexpr bool kReceive = std::is_same_v<Record, MPIR_PersistentRecvRequest>;
  MPIR_Datatype *type;
  if (!check_init(b, form, kReceive, comm, datatype, count, tag, rank, &type)) return b.code();
  MPIR_Request *header;
  if constexpr (kReceive) {
    MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_PRECV);
    header = rhandle == nullptr ? nullptr : &rhandle->hdr;
  } else {
    MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_PSEND);
    header = shandle == nullptr ? nullptr : &shandle->hdr;
  }
  if (header == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  *request = header;
  auto *persistent = reinterpret_cast<Record *>(header);
  persistent->active = 0;
  persistent->user_tag = tag;
  persistent->user_count = count;
  persistent->user_buf = buf;
  persistent->user_datatype = MPIR_Type_addref(type);
  persistent->user_comm = b.comm();
  ++b.comm()->ref_count;
  *made = persistent;
  return MPI_SUCCESS;
}

int send_init(const InitForm &form, void *buf, int count, MPI_Datatype datatype, int dest, int tag,
              MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b(form.routine, R"(src\pt2pt\create_send)");
  MPIR_PersistentSendRequest *persistent = nullptr;
  if (const int code = create(b, form, buf, count, datatype, dest, tag, comm, request, &persistent))
    return code;
  persistent->user_dest = dest;
  persistent->start_routine = form.start;
  if (form.start == MPIR_BsendStart && dest != MPI_PROC_NULL)
    return reserve_block(b, count, persistent->user_datatype, &persistent->send);
  return MPI_SUCCESS;
}

// A start begins from a fresh device state, a receive's status included, so that nothing of
// the previous start is reported for this one.
void reset_send(MPID_SendHandle *shandle) {
  shandle->hdr.is_complete = 0;
  shandle->start = nullptr;
  shandle->bytes_as_contig = 0;
  shandle->test = nullptr;
  shandle->wait = nullptr;
  // A finish step left from the previous start would otherwise be run again by
  // MPIR_Request_finish_pending when this one is retired.
  shandle->finish = nullptr;
}

void reset_recv(MPID_RecvHandle *rhandle) {
  rhandle->hdr.is_complete = 0;
  // MPIR_Request_take returns the MPI_ERROR of this status, so an old error must not survive into
  // the new receive.
  rhandle->status = MPI_Status{};
  rhandle->test = nullptr;
  rhandle->push = nullptr;
  rhandle->wait = nullptr;
  rhandle->finish = nullptr;
}

int start_send(MPIR_Binding &b, MPIR_PersistentSendRequest *persistent) {
  if (persistent->user_dest == MPI_PROC_NULL) {
    persistent->active = 1;
    persistent->send.hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  if (persistent->active) return b.raise(MPI_ERR_REQUEST);
  MPIR_Communicator *comm = persistent->user_comm;
  b.set_comm(comm);
  reset_send(&persistent->send);
  int error = MPI_SUCCESS;
  persistent->start_routine(comm, persistent->user_buf, persistent->user_count,
                            persistent->user_datatype, comm->local_rank, persistent->user_tag,
                            comm->send_context, comm->rank_map[persistent->user_dest],
                            &persistent->send, &error);
  if (error != MPI_SUCCESS) return b.raise(error);
  persistent->active = 1;
  return MPI_SUCCESS;
}

int start_recv(MPIR_Binding &b, MPIR_PersistentRecvRequest *persistent) {
  if (persistent->user_source == MPI_PROC_NULL) {
    persistent->active = 1;
    persistent->recv.hdr.is_complete = 1;
    persistent->recv.status = MPI_Status{};
    persistent->recv.status.MPI_SOURCE = MPI_PROC_NULL;
    persistent->recv.status.MPI_TAG = MPI_ANY_TAG;
    return MPI_SUCCESS;
  }
  if (persistent->active) return b.raise(MPI_ERR_REQUEST);
  MPIR_Communicator *comm = persistent->user_comm;
  b.set_comm(comm);
  reset_recv(&persistent->recv);
  int error = MPI_SUCCESS;
  MPID_IrecvDatatype(comm, persistent->user_buf, persistent->user_count, persistent->user_datatype,
                     persistent->user_source, persistent->user_tag, comm->recv_context,
                     &persistent->recv, &error);
  if (error != MPI_SUCCESS) return b.raise(error);
  persistent->active = 1;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Send_init(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                             MPI_Comm comm, MPI_Request *request) {
  return send_init(kSendInit, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Rsend_init(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                              MPI_Comm comm, MPI_Request *request) {
  return send_init(kRsendInit, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Ssend_init(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                              MPI_Comm comm, MPI_Request *request) {
  return send_init(kSsendInit, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Bsend_init(void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                              MPI_Comm comm, MPI_Request *request) {
  return send_init(kBsendInit, buf, count, datatype, dest, tag, comm, request);
}

extern "C" int MPI_Recv_init(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                             MPI_Comm comm, MPI_Request *request) {
  MPIR_Binding b(kRecvInit.routine, R"(src\pt2pt\create_recv)");
  MPIR_PersistentRecvRequest *persistent = nullptr;
  if (const int code =
          create(b, kRecvInit, buf, count, datatype, source, tag, comm, request, &persistent))
    return code;
  persistent->user_source = source;
  return MPI_SUCCESS;
}

extern "C" int MPI_Start(MPI_Request *request) {
  MPIR_Binding b("MPI_START", R"(src\pt2pt\start)");
  if (request == nullptr || !MPIR_Request_is_valid(*request)) return b.raise(MPI_ERR_REQUEST);
  switch ((*request)->kind) {
    case MPIR_REQ_PSEND:
      return start_send(b, reinterpret_cast<MPIR_PersistentSendRequest *>(*request));
    case MPIR_REQ_PRECV:
      return start_recv(b, reinterpret_cast<MPIR_PersistentRecvRequest *>(*request));
    default:
      return b.raise(MPI_ERR_REQUEST);
  }
}

// Requests before a failing one stay started, those after it are not started.
extern "C" int MPI_Startall(int count, MPI_Request *requests) {
  MPIR_Binding b("MPI_STARTALL", R"(src\pt2pt\start)");
  return b.finish(b.inner([&] {
    int code = MPI_SUCCESS;
    for (int i = 0; i < count && code == MPI_SUCCESS; ++i) code = MPI_Start(&requests[i]);
    return code;
  }));
}
