// MPI_Comm_dup, MPI_Comm_create and MPI_Comm_split. Every member does its own part (the
// record, the attribute copy, the group) before the context agreement and folds a failure
// into it, so that all members fail together and none keeps a communicator the others lack.
#include <memory>
#include <new>

#include "mpi.h"
#include "mpi/attr/attr_tree.h"
#include "mpi/comm/comm_build.h"
#include "mpi/comm/comm_split.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/context.h"
#include "mpi/core/binding.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/errhandler.h"
#include "mpi/group/group.h"

namespace {

// Every world rank of group is one of comm's.
bool is_subset(const MPIR_Group *group, const MPIR_Group *of) {
  for (int i = 0; i < group->np; ++i) {
    bool found = false;
    for (int j = 0; j < of->np && !found; ++j) found = of->rank_map[j] == group->rank_map[i];
    if (!found) return false;
  }
  return true;
}

// The contexts of a duplicated intercommunicator: each side agrees on its own ids over its
// innermost communicator, and the leaders swap them; then the record is finished.
int dup_inter(MPIR_Communicator *comm, MPIR_Communicator *made, int own_code, const char *routine) {
  MPIR_Communicator *inner = comm->coll_comm->coll_comm;
  int local = 0;
  const int code = MPIR_Context_alloc(inner, 3, &local, routine, own_code);
  int remote = MPIR_CONTEXT_FAILED;
  const int swapped = MPIR_Context_swap(comm->coll_comm, inner, 2,
                                        code == MPI_SUCCESS ? local : MPIR_CONTEXT_FAILED, &remote);
  if (code != MPI_SUCCESS) return code;
  if (swapped != MPI_SUCCESS) return swapped;
  if (remote == MPIR_CONTEXT_FAILED) return MPI_ERR_OTHER;
  if (remote < 0 || remote > MPIR_CONTEXT_ID_LIMIT - 2)
    return MPIR_Err_setmsg<MPI_ERR_INTERN, MPIR_KIND_NO_CONTEXTS>(routine);
  return MPIR_Comm_finish_inter(made, remote, local);
}

}  // namespace

extern "C" int MPI_Comm_dup(MPI_Comm comm, MPI_Comm *newcomm) {
  MPIR_Binding b("MPI_COMM_DUP", R"(src\context\comm_dup)");
  if (newcomm == nullptr) return b.raise(MPI_ERR_ARG);
  *newcomm = MPI_COMM_NULL;
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  MPIR_Communicator *made = nullptr;
  int own_code =
      MPIR_Comm_start(record, record->comm_type, record->group, record->local_group, &made);
  // The copy callbacks see the old communicator's handle.
  if (own_code == MPI_SUCCESS) own_code = MPIR_Attr_dup_tree(record, made);
  if (record->comm_type == MPIR_INTRA)
    return MPIR_Comm_agree_finish_intra(b, made, true, own_code, newcomm);
  if (const int code = dup_inter(record, made, own_code, b.routine())) {
    MPIR_Comm_abandon(made);
    return b.raise(code);
  }
  *newcomm = made->handle;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_create(MPI_Comm comm, MPI_Group group, MPI_Comm *newcomm) {
  MPIR_Binding b("MPI_COMM_CREATE", R"(src\context\comm_create)");
  if (newcomm == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Communicator *record;
  // Whatever the check finds, the class reported is MPI_ERR_COMM.
  if (MPIR_Comm_check(comm, b.routine(), &record) != MPI_SUCCESS) {
    *newcomm = MPI_COMM_NULL;
    return b.raise(MPI_ERR_COMM);
  }
  b.set_comm(record);
  MPIR_Group *group_record;
  if (const int code = MPIR_Group_check(group, b.routine(), &group_record)) return b.raise(code);
  if (record->comm_type == MPIR_INTER) {
    *newcomm = MPI_COMM_NULL;
    return b.raise(MPI_ERR_COMM);
  }
  // Every member checks the same group, so all of them refuse it together, before any
  // message is sent.
  if (!is_subset(group_record, record->group)) {
    *newcomm = MPI_COMM_NULL;
    return b.raise(MPI_ERR_GROUP);
  }
  *newcomm = MPI_COMM_NULL;
  const bool member = group_record->local_rank != MPI_UNDEFINED;
  MPIR_Communicator *made = nullptr;
  int own_code = MPI_SUCCESS;
  if (member) {
    own_code = MPIR_Comm_start(record, MPIR_INTRA, group_record, group_record, &made);
    if (own_code == MPI_SUCCESS) own_code = MPIR_Attr_create_tree(made);
  }
  return MPIR_Comm_agree_finish_intra(b, made, member, own_code, newcomm);
}

void MPIR_Split_order_members(int size, int rank, int *table, int *head, int *count) {
  const int *colour = table;
  const int *key = table + size;
  int *next = table + 2 * size;
  for (int i = 0; i < size; ++i) {
    if (colour[i] != colour[rank]) continue;
    int *link = head;
    while (*link != -1 && key[*link] <= key[i]) link = &next[*link];
    next[i] = *link;
    *link = i;
    ++*count;
  }
}

namespace {

// The group of the caller's colour, members ordered by key and then by old rank.
int split_group(MPIR_Communicator *comm, int *table, MPIR_Group **group) {
  const int size = comm->local_group->np;
  int head = -1;
  int count = 0;
  MPIR_Split_order_members(size, comm->local_rank, table, &head, &count);
  std::unique_ptr<int[]> ranks(new (std::nothrow) int[count]);
  if (ranks == nullptr) return MPIR_ERR_EXHAUSTED;
  for (int i = 0, at = head; i < count; ++i, at = table[2 * size + at]) ranks[i] = at;
  MPIR_UseReturnGuard use_return(comm);
  MPI_Group whole;
  if (const int code = MPI_Comm_group(comm->handle, &whole)) return code;
  MPI_Group part;
  const int code = MPI_Group_incl(whole, count, ranks.get(), &part);
  MPI_Group_free(&whole);
  if (code != MPI_SUCCESS) return code;
  return MPIR_Group_check(part, "MPI_COMM_SPLIT", group);
}

}  // namespace

extern "C" int MPI_Comm_split(MPI_Comm comm, int color, int key, MPI_Comm *newcomm) {
  MPIR_Binding b("MPI_COMM_SPLIT", R"(src\context\comm_split)");
  if (newcomm == nullptr) return b.raise(MPI_ERR_ARG);
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (record->comm_type == MPIR_INTER) {
    *newcomm = MPI_COMM_NULL;
    return b.raise(MPI_ERR_COMM);
  }
  *newcomm = MPI_COMM_NULL;
  const int size = record->local_group->np;
  const int rank = record->local_rank;
  // Colours, keys, next-links, and the contribution to the exchange.
  std::unique_ptr<int[]> table(new (std::nothrow) int[6 * size]());
  if (table == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  int *contribution = table.get() + 4 * size;
  contribution[rank] = color;
  contribution[size + rank] = key;
  {
    MPIR_UseReturnGuard use_return(record);
    if (const int code =
            MPI_Allreduce(contribution, table.get(), 2 * size, MPI_INT, MPI_SUM, record->handle))
      return b.raise(code);
  }
  const bool member = color != MPI_UNDEFINED;
  MPIR_Group *group = nullptr;
  MPIR_Communicator *made = nullptr;
  int own_code = MPI_SUCCESS;
  if (member) {
    own_code = split_group(record, table.get(), &group);
    if (own_code == MPI_SUCCESS)
      own_code = MPIR_Comm_start(record, MPIR_INTRA, group, group, &made);
    if (own_code == MPI_SUCCESS) own_code = MPIR_Attr_create_tree(made);
    // The record holds its own references; the one from the inclusion is given back.
    if (group != nullptr) MPIR_Group_drop(group);
  }
  return MPIR_Comm_agree_finish_intra(b, made, member, own_code, newcomm);
}
