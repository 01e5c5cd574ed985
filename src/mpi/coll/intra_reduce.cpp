// Reduce: a binomial tree. In every round a process either receives a partner's partial
// result and combines it with its own, or sends its own up the tree and stops. The mask
// doubles on every pass, whether or not the partner exists. A commutative operation's tree is
// rooted at root, with the received value on the left; any other is rooted at rank 0 so that
// lower ranks stay on the left, and rank 0 then sends the result to a root elsewhere.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "mpi/coll/intra.h"
#include "mpi/coll/landing.h"
#include "mpi/coll/op.h"
#include "mpi/coll/reduce_buffer.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/isend.h"
#include "mpi/pt2pt/request.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";
constexpr char kRoutine[] = "MPI_REDUCE";

// A long value from a child is combined piece by piece while the rest of it arrives, in
// pieces of at least this many bytes.
constexpr MPI_Aint kPieceBytes = 64 * 1024;

// Whether a value of count elements is combined while it arrives: the operation's three-buffer
// form takes the datatype (a combination of no elements tells), whose elements lie back to
// back, and the value fills pieces.
bool combined_as_it_lands(const MPIR_Op_record &op, const MPIR_Datatype &type, int count) {
  return op.combine_into != nullptr && type.is_contig && type.size == type.extent &&
         static_cast<MPI_Aint>(count) * type.size >= 2 * kPieceBytes &&
         op.combine_into(nullptr, nullptr, nullptr, 0, type);
}

// A child's value combined with own into out (out = in op own, element by element) while
// it lands in `in`: a combination element by element gives in pieces what it gives in one
// pass.
struct Landing_combination {
  Landing_combination(const MPIR_Op_record &op, const MPIR_Datatype &type, void *in,
                      const void *own, void *out, int count)
      : op(op),
        type(type),
        in(static_cast<std::byte *>(in)),
        own(static_cast<const std::byte *>(own)),
        out(static_cast<std::byte *>(out)),
        count(count) {}

  const MPIR_Op_record &op;
  const MPIR_Datatype &type;
  std::byte *in;
  const std::byte *own;
  std::byte *out;
  int count;
  MPI_Request request = MPI_REQUEST_NULL;  // the receive into `in`, while it is alive
  int combined = 0;                        // the elements of out that are final

  // Posts the receive of the child's value; the code of MPI_Irecv.
  int receive(int source, MPI_Comm hidden) {
    return MPI_Irecv(in, count, type.self, source, MPIR_REDUCE_TAG, hidden, &request);
  }
  int landed() const {
    return std::min(count, static_cast<int>(MPIR_Request_landed(request) / type.size));
  }
  void combine_to(int end) {
    if (end <= combined) return;
    const MPI_Aint at = combined * type.size;
    op.combine_into(in + at, own + at, out + at, end - combined, type);
    combined = end;
  }
  // Combines at most one piece of what has landed; true when it combined anything.
  bool combine_next_piece() {
    const int before = combined;
    combine_to(std::min<MPI_Aint>(landed(), combined + kPieceBytes / type.size));
    return combined > before;
  }
  // The readiness of a send of out that follows the combination, a piece at a time.
  static int ready(void *context) {
    auto &c = *static_cast<Landing_combination *>(context);
    c.combine_next_piece();
    return static_cast<int>(c.combined * c.type.size);
  }
};

// Receives a child's value into `in` and combines it with own into out, each piece as soon
// as it has landed. Returns the receive's code.
int receive_combining(void *in, const void *own, void *out, int count, const MPIR_Datatype &type,
                      const MPIR_Op_record &op, int source, MPI_Comm hidden) {
  Landing_combination c(op, type, in, own, out, count);
  if (const int code = c.receive(source, hidden)) return code;
  const MPI_Aint piece = kPieceBytes / type.size;
  int seen = 0;
  double moved_at = MPI_Wtime();
  for (bool complete = false; !complete;) {
    const int landed = c.landed();
    if (landed > seen) {
      seen = landed;
      moved_at = MPI_Wtime();
    }
    if (landed - c.combined >= piece) {
      c.combine_to(landed);
      continue;
    }
    MPI_Status status;
    int flag = 1;
    const int code = MPI_Wtime() - moved_at > MPIR_COLL_STALL_SECONDS
                         ? MPI_Wait(&c.request, &status)
                         : MPI_Test(&c.request, &flag, &status);
    if (code != MPI_SUCCESS) return code;
    complete = flag != 0;
  }
  c.combine_to(count);
  return MPI_SUCCESS;
}

// The last child's value combined with own into out, and out sent to the parent while the
// combination goes: until the parent asks for the message, what has landed is combined here;
// then each piece leaves as soon as it is final. Returns the first failure.
int combine_and_pass_on(void *in, const void *own, void *out, int count, const MPIR_Datatype &type,
                        const MPIR_Op_record &op, int source, int parent, MPIR_Communicator *comm) {
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  Landing_combination c(op, type, in, own, out, count);
  if (const int code = c.receive(source, hidden)) return code;
  if (const int code = MPIR_Coll_await_landing(&c.request)) return code;
  if (c.request == MPI_REQUEST_NULL) {
    // Received whole after a stall.
    c.combine_to(count);
    return MPI_Send(out, count, type.self, parent, MPIR_REDUCE_TAG, hidden);
  }
  MPI_Request to_parent;
  int result =
      MPIR_Isend_as_ready(out, static_cast<MPI_Aint>(count) * type.size, parent, MPIR_REDUCE_TAG,
                          comm->coll_comm, Landing_combination::ready, &c, &to_parent);
  double moved_at = MPI_Wtime();
  for (int sent = 0; result == MPI_SUCCESS && !sent;) {
    if (c.combine_next_piece()) moved_at = MPI_Wtime();
    MPI_Status status;
    if (MPI_Wtime() - moved_at > MPIR_COLL_STALL_SECONDS) {
      sent = 1;
      result = MPI_Wait(&to_parent, &status);
    } else {
      result = MPI_Test(&to_parent, &sent, &status);
    }
  }
  // Also after a failed send: the receive must not write into `in` after the return.
  MPI_Status status;
  const int code = MPI_Wait(&c.request, &status);
  return result != MPI_SUCCESS ? result : code;
}

// Whether the child at `mask` is the last this process receives from before it sends (below
// `limit`, the mask of its send, or the size at the tree's root).
bool last_child(int relative, int mask, int limit, int size) {
  for (int next = mask << 1; next < limit; next <<= 1)
    if ((relative | next) < size) return false;
  return true;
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
  // The round in which this process sends to its parent: the lowest bit of its place in the
  // tree (none at the tree's root).
  const int send_mask = relative & -relative;

  for (int mask = 1; mask < size; mask <<= 1) {
    if ((relative & mask) == 0) {
      const int source = relative | mask;
      if (source >= size) continue;
      const int from = (source + lroot) % size;
      const void *own = own_pending ? sendbuf : acc;
      if (commute && combined_as_it_lands(op, *datatype, count)) {
        own_pending = false;
        if (send_mask != 0 && last_child(relative, mask, send_mask, size)) {
          const int parent = ((relative & ~send_mask) + lroot) % size;
          if (const int code = combine_and_pass_on(tmp.buffer(), own, acc, count, *datatype, op,
                                                   from, parent, comm))
            return MPIR_RAISE_CODE(hidden, code, kRoutine);
          break;
        }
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
