// Persistent requests: the five creating bindings, MPI_Start and MPI_Startall. A request
// binds its arguments once, holding references to its datatype and communicator, and is
// started any number of times; completion makes it inactive again.
#include <type_traits>

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"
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
constexpr InitForm kRsendInit{"MPI_RSEND_INIT", MPID_IsendDatatype, true};
constexpr InitForm kSsendInit{"MPI_SSEND_INIT", MPID_IssendDatatype, true};
constexpr InitForm kBsendInit{"MPI_BSEND_INIT", MPIR_BsendStart, false};
constexpr InitForm kRecvInit{"MPI_RECV_INIT", nullptr, false};

// The argument checks in the form's order: 0, or the code to raise on args->comm.
int check_init(const InitForm &form, bool receive, MPI_Comm comm, MPI_Datatype datatype, int count,
               int tag, int rank, MPIR_Msg_args *args) {
  const MPIR_Checks checks{!form.datatype_last, true, true, receive};
  if (const int code =
          MPIR_Check_args(form.routine, checks, comm, datatype, count, tag, rank, args))
    return code;
  if (form.datatype_last) return MPIR_Type_lookup(datatype, form.routine, &args->datatype);
  return MPI_SUCCESS;
}

// A block of the pool for every start, reserved now; the request stays even when this fails.
int reserve_block(const MPIR_Msg_args &args, const char *routine, int count,
                  MPID_SendHandle *request) {
  const char *MPIR_SOURCE_FILE = R"(src\pt2pt\create_send)";
  int code;
  {
    MPIR_UseReturnGuard use_return(args.comm);
    code = MPIR_Bsend_reserve(args.comm, count, args.datatype, request);
  }
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(args.comm, code, routine);
  MPIR_Bsend_hold(request);
  return MPI_SUCCESS;
}

// The creating calls' common part: the checks, the record, its references and the bound
// arguments. 0 with *made set, or the code raised.
template <typename Record>
int create(const InitForm &form, void *buf, int count, MPI_Datatype datatype, int rank, int tag,
           MPI_Comm comm, MPI_Request *request, MPIR_Msg_args *args, Record **made) {
  constexpr bool kReceive = std::is_same_v<Record, MPIR_PersistentRecvRequest>;
  const char *MPIR_SOURCE_FILE = kReceive ? R"(src\pt2pt\create_recv)" : R"(src\pt2pt\create_send)";
  if (const int code = check_init(form, kReceive, comm, datatype, count, tag, rank, args))
    return MPIR_RAISE_CODE(args->comm, code, form.routine);
  MPIR_Request *header;
  if constexpr (kReceive) {
    MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_PRECV);
    header = rhandle == nullptr ? nullptr : &rhandle->hdr;
  } else {
    MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_PSEND);
    header = shandle == nullptr ? nullptr : &shandle->hdr;
  }
  if (header == nullptr) return MPIR_RAISE_CODE(args->comm, MPIR_ERR_EXHAUSTED, form.routine);
  *request = header;
  auto *persistent = reinterpret_cast<Record *>(header);
  persistent->active = 0;
  persistent->user_tag = tag;
  persistent->user_count = count;
  persistent->user_buf = buf;
  persistent->user_datatype = MPIR_Type_addref(args->datatype);
  persistent->user_comm = args->comm;
  ++args->comm->ref_count;
  *made = persistent;
  return MPI_SUCCESS;
}

int send_init(const InitForm &form, void *buf, int count, MPI_Datatype datatype, int dest, int tag,
              MPI_Comm comm, MPI_Request *request) {
  MPIR_Msg_args args;
  MPIR_PersistentSendRequest *persistent = nullptr;
  if (const int code =
          create(form, buf, count, datatype, dest, tag, comm, request, &args, &persistent))
    return code;
  persistent->user_dest = dest;
  persistent->start_routine = form.start;
  if (form.start == MPIR_BsendStart && dest != MPI_PROC_NULL)
    return reserve_block(args, form.routine, count, &persistent->send);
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
  shandle->finish = nullptr;
}

void reset_recv(MPID_RecvHandle *rhandle) {
  rhandle->hdr.is_complete = 0;
  rhandle->status = MPI_Status{};
  rhandle->test = nullptr;
  rhandle->push = nullptr;
  rhandle->wait = nullptr;
  rhandle->finish = nullptr;
}

int start_send(const char *MPIR_SOURCE_FILE, const char *routine,
               MPIR_PersistentSendRequest *persistent) {
  if (persistent->user_dest == MPI_PROC_NULL) {
    persistent->active = 1;
    persistent->send.hdr.is_complete = 1;
    return MPI_SUCCESS;
  }
  if (persistent->active) return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_REQUEST, routine);
  MPIR_Communicator *comm = persistent->user_comm;
  reset_send(&persistent->send);
  int error = MPI_SUCCESS;
  persistent->start_routine(comm, persistent->user_buf, persistent->user_count,
                            persistent->user_datatype, comm->local_rank, persistent->user_tag,
                            comm->send_context, comm->rank_map[persistent->user_dest],
                            &persistent->send, &error);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(comm, error, routine);
  persistent->active = 1;
  return MPI_SUCCESS;
}

int start_recv(const char *MPIR_SOURCE_FILE, const char *routine,
               MPIR_PersistentRecvRequest *persistent) {
  if (persistent->user_source == MPI_PROC_NULL) {
    persistent->active = 1;
    persistent->recv.hdr.is_complete = 1;
    persistent->recv.status = MPI_Status{};
    persistent->recv.status.MPI_SOURCE = MPI_PROC_NULL;
    persistent->recv.status.MPI_TAG = MPI_ANY_TAG;
    return MPI_SUCCESS;
  }
  if (persistent->active) return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_REQUEST, routine);
  MPIR_Communicator *comm = persistent->user_comm;
  reset_recv(&persistent->recv);
  int error = MPI_SUCCESS;
  MPID_IrecvDatatype(comm, persistent->user_buf, persistent->user_count, persistent->user_datatype,
                     persistent->user_source, persistent->user_tag, comm->recv_context,
                     &persistent->recv, &error);
  if (error != MPI_SUCCESS) return MPIR_RAISE_CODE(comm, error, routine);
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
  MPIR_Msg_args args;
  MPIR_PersistentRecvRequest *persistent = nullptr;
  if (const int code =
          create(kRecvInit, buf, count, datatype, source, tag, comm, request, &args, &persistent))
    return code;
  persistent->user_source = source;
  return MPI_SUCCESS;
}

extern "C" int MPI_Start(MPI_Request *request) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\start)";
  constexpr char kRoutine[] = "MPI_START";
  if (request == nullptr || !MPIR_Request_is_valid(*request))
    return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_REQUEST, kRoutine);
  switch ((*request)->kind) {
    case MPIR_REQ_PSEND:
      return start_send(MPIR_SOURCE_FILE, kRoutine,
                        reinterpret_cast<MPIR_PersistentSendRequest *>(*request));
    case MPIR_REQ_PRECV:
      return start_recv(MPIR_SOURCE_FILE, kRoutine,
                        reinterpret_cast<MPIR_PersistentRecvRequest *>(*request));
    default:
      return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_REQUEST, kRoutine);
  }
}

// Requests before a failing one stay started, those after it are not started.
extern "C" int MPI_Startall(int count, MPI_Request *requests) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\start)";
  int code = MPI_SUCCESS;
  {
    MPIR_UseReturnGuard use_return(MPIR_COMM_WORLD);
    for (int i = 0; i < count && code == MPI_SUCCESS; ++i) code = MPI_Start(&requests[i]);
  }
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(MPIR_COMM_WORLD, code, "MPI_STARTALL");
  return MPI_SUCCESS;
}
