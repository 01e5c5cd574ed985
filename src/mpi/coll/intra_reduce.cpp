// Reduce: a binomial tree. In every round a process either receives a partner's partial
// result and combines it with its own, or sends its own up the tree and stops. The mask
// doubles on every pass, whether or not the partner exists. A commutative operation's tree is
// rooted at root, with the received value on the left; any other is rooted at rank 0 so that
// lower ranks stay on the left, and rank 0 then sends the result to a root elsewhere.
#include <cstddef>
#include <optional>

#include "device/mpid.h"
#include "mpi/coll/intra.h"
#include "mpi/coll/op.h"
#include "mpi/coll/reduce_buffer.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";
constexpr char kRoutine[] = "MPI_REDUCE";

// A long value from a child is combined piece by piece while the rest of it arrives, in
// pieces of at least this many bytes.
constexpr MPI_Aint kPieceBytes = 64 * 1024;

// Whether a value of count elements is combined while it arrives: the operation's three-buffer
// form takes the datatype (a combination of no elements tells), whose elements lie back to
// back, and the value fills pieces.
bool combined_as_it_lands(const MPIR_Op_record &op, const MPIR_Datatype &type, int count, void *in,
                          const void *own, void *out) {
  return op.combine_into != nullptr && type.is_contig && type.size == type.extent &&
         static_cast<MPI_Aint>(count) * type.size >= 2 * kPieceBytes &&
         op.combine_into(in, own, out, 0, type);
}

// Receives a child's value into `in` and combines it with own into out (out = in op own,
// element by element), each piece as soon as it has landed: a combination element by
// element gives in pieces what it gives in one pass. Returns the receive's code.
int receive_combining(void *in, const void *own, void *out, int count, const MPIR_Datatype &type,
                      const MPIR_Op_record &op, int source, MPI_Comm hidden) {
  MPI_Request request;
  if (const int code = MPI_Irecv(in, count, type.self, source, MPIR_REDUCE_TAG, hidden, &request))
    return code;
  const MPI_Aint piece = kPieceBytes / type.size;
  const auto combine = [&, in_bytes = static_cast<const std::byte *>(in),
                        own_bytes = static_cast<const std::byte *>(own),
                        out_bytes = static_cast<std::byte *>(out)](int first, int n) {
    const MPI_Aint at = first * type.size;
    op.combine_into(in_bytes + at, own_bytes + at, out_bytes + at, n, type);
  };
  int combined = 0;
  int landed = 0;
  double moved_at = MPI_Wtime();
  for (bool complete = false; !complete;) {
    const int now = static_cast<int>(MPID_RecvLanded(request) / type.size);
    if (now > landed) {
      landed = now;
      moved_at = MPI_Wtime();
    }
    if (landed - combined >= piece) {
      combine(combined, landed - combined);
      combined = landed;
      continue;
    }
    MPI_Status status;
    int flag = 1;
    const int code = MPI_Wtime() - moved_at > MPIR_COLL_STALL_SECONDS
                         ? MPI_Wait(&request, &status)
                         : MPI_Test(&request, &flag, &status);
    if (code != MPI_SUCCESS) return code;
    complete = flag != 0;
  }
  combine(combined, count - combined);
  return MPI_SUCCESS;
}

// recvbuf is the root's accumulation buffer; elsewhere it is not touched.
int reduce_tree(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype,
                const MPIR_Op_record &op, int root, MPIR_Communicator *comm) {
  MPIR_Communicator *hidden = comm->coll_comm;
  const int size = MPIR_Coll_size(comm);
  const int rank = MPIR_Coll_rank(comm);
  MPIR_Coll_temp tmp(datatype, count);
  std::optional<MPIR_Coll_temp> own_acc;
  if (rank != root) own_acc.emplace(datatype, count);
  if (!tmp.ok() || (own_acc && !own_acc->ok()))
    return MPIR_RAISE_CODE(hidden, MPIR_ERR_EXHAUSTED, kRoutine);
  const bool commute = op.commute != 0;
  const int lroot = commute ? root : 0;
  const int relative = (rank - lroot + size) % size;
  // A process without children sends what it contributes from the send buffer itself, since
  // a copy into the accumulator would only sit in the tree's longest path. Where the
  // operation has a three-buffer form, the first child's value and the own contribution are
  // combined straight into the accumulator; otherwise the contribution is copied there first.
  // The root of a single process has no child either, but its result goes to recvbuf.
  const bool has_children = (relative & 1) == 0 && relative + 1 < size;
  void *acc = own_acc ? own_acc->buffer() : recvbuf;
  bool own_pending = false;  // the contribution is not in the accumulator yet
  if (!has_children && size > 1) {
    acc = sendbuf;
  } else if (has_children && commute && op.combine_into != nullptr) {
    own_pending = true;
  } else if (const int code = MPIR_Coll_copy(acc, sendbuf, datatype, count)) {
    return MPIR_RAISE_CODE(hidden, code, kRoutine);
  }
  MPI_Datatype handle = datatype->self;
  const auto combine = [&](void *in, void *inout) {
    int len = count;
    op.function(in, inout, &len, &handle);
  };
  MPIR_Op_error = 0;

  for (int mask = 1; mask < size; mask <<= 1) {
    if ((relative & mask) == 0) {
      const int source = relative | mask;
      if (source >= size) continue;
      const int from = (source + lroot) % size;
      const void *own = own_pending ? sendbuf : acc;
      if (commute && combined_as_it_lands(op, *datatype, count, tmp.buffer(), own, acc)) {
        own_pending = false;
        if (const int code = receive_combining(tmp.buffer(), own, acc, count, *datatype, op, from,
                                               hidden->handle))
          return MPIR_RAISE_CODE(hidden, code, kRoutine);
        continue;
      }
      MPI_Status status;
      if (const int code =
              MPI_Recv(tmp.buffer(), count, handle, from, MPIR_REDUCE_TAG, hidden->handle, &status))
        return MPIR_RAISE_CODE(hidden, code, kRoutine);
      if (own_pending) {
        own_pending = false;
        if (op.combine_into(tmp.buffer(), sendbuf, acc, count, *datatype)) continue;
        // A datatype the operation does not combine: the function reports it as before.
        if (const int code = MPIR_Coll_copy(acc, sendbuf, datatype, count))
          return MPIR_RAISE_CODE(hidden, code, kRoutine);
      }
      if (commute) {
        combine(tmp.buffer(), acc);
      } else {
        combine(acc, tmp.buffer());
        if (const int code = MPIR_Coll_copy(acc, tmp.buffer(), datatype, count))
          return MPIR_RAISE_CODE(hidden, code, kRoutine);
      }
    } else {
      const int parent = ((relative & ~mask) + lroot) % size;
      if (const int code = MPI_Send(acc, count, handle, parent, MPIR_REDUCE_TAG, hidden->handle))
        return MPIR_RAISE_CODE(hidden, code, kRoutine);
      break;
    }
  }

  int result = MPI_SUCCESS;
  if (!commute && root != 0) {
    MPI_Status status;
    if (rank == 0)
      result = MPI_Send(acc, count, handle, root, MPIR_REDUCE_TAG, hidden->handle);
    else if (rank == root)
      result = MPI_Recv(recvbuf, count, handle, 0, MPIR_REDUCE_TAG, hidden->handle, &status);
  }
  return result != MPI_SUCCESS ? result : MPIR_Op_error;
}

}  // namespace

int MPIR_Intra_reduce(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                      int root, MPIR_Communicator *comm) {
  if (const int code = MPIR_Coll_check_root(comm, root, kRoutine)) return code;
  if (count == 0) return MPI_SUCCESS;
  const MPIR_Op_record *record = MPIR_Op_of(op);
  if (record == nullptr) return MPIR_RAISE_CODE(comm->coll_comm, MPI_ERR_OP, kRoutine);
  return reduce_tree(sendbuf, recvbuf, count, datatype, *record, root, comm);
}
