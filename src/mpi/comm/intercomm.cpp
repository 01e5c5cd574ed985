// MPI_Intercomm_create and MPI_Intercomm_merge. What a peer leader sends is checked before
// use: the remote size, a rank map of distinct world ranks and an id within the limit.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/attr/attr_tree.h"
#include "mpi/comm/comm_build.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/context.h"
#include "mpi/core/binding.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/handle_table.h"
#include "mpi/group/group.h"

namespace {

constexpr int kLargestTag = 0x3fffffff;
// Broadcast in place of the remote size when the leader found the remote side unusable.
constexpr int kNoRemote = -1;

bool valid_rank_map(const int *map, int np) {
  std::vector<bool> seen(MPID_WorldSize, false);
  for (int i = 0; i < np; ++i) {
    if (map[i] < 0 || map[i] >= MPID_WorldSize || seen[map[i]]) return false;
    seen[map[i]] = true;
  }
  return true;
}

MPIR_Group *new_remote_group(int np) {
  MPIR_Group *group = MPIR_CreateGroup(np);
  if (group != nullptr) group->self = MPIR_FromPointer(group);
  return group;
}

// The leader's exchange with the remote leader over the peer communicator: sizes and ids,
// then the rank maps. Returns 0 with the remote group made, or the failure.
int exchange_with_peer(MPIR_Communicator *local, MPIR_Communicator *peer, int remote_leader,
                       int tag, int local_id, int *remote_id, MPIR_Group **remote) {
  MPIR_UseReturnGuard use_return(peer);
  int local_size = local->local_group->np;
  int remote_size = 0;
  MPI_Request requests[4];
  MPI_Status statuses[4];
  MPI_Irecv(&remote_size, 1, MPI_INT, remote_leader, tag, peer->handle, &requests[0]);
  MPI_Irecv(remote_id, 1, MPI_INT, remote_leader, tag, peer->handle, &requests[1]);
  MPI_Isend(&local_size, 1, MPI_INT, remote_leader, tag, peer->handle, &requests[2]);
  MPI_Isend(&local_id, 1, MPI_INT, remote_leader, tag, peer->handle, &requests[3]);
  if (const int code = MPI_Waitall(4, requests, statuses)) return code;
  if (remote_size <= 0 || remote_size > MPID_WorldSize) return MPI_ERR_OTHER;
  *remote = new_remote_group(remote_size);
  if (*remote == nullptr) return MPIR_ERR_EXHAUSTED;
  MPI_Irecv((*remote)->rank_map, remote_size, MPI_INT, remote_leader, tag, peer->handle,
            &requests[0]);
  MPI_Isend(local->group->rank_map, local_size, MPI_INT, remote_leader, tag, peer->handle,
            &requests[1]);
  if (const int code = MPI_Waitall(2, requests, statuses)) return code;
  if (!valid_rank_map((*remote)->rank_map, remote_size)) return MPI_ERR_OTHER;
  return MPI_SUCCESS;
}

// The local side learns the remote group and id from its leader. Returns 0, or the
// failure; every member sees the same outcome.
int share_remote(MPIR_Communicator *local, int leader, int *remote_id, MPIR_Group **remote,
                 int leader_code) {
  MPIR_UseReturnGuard use_return(local);
  const bool is_leader = local->local_rank == leader;
  int size = is_leader ? (leader_code == MPI_SUCCESS ? (*remote)->np : kNoRemote) : 0;
  if (const int code = MPI_Bcast(&size, 1, MPI_INT, leader, local->handle)) return code;
  if (size == kNoRemote) return is_leader ? leader_code : MPI_ERR_OTHER;
  if (!is_leader) {
    *remote = new_remote_group(size);
    // Every member still takes part in the broadcasts, into a scratch map if need be.
  }
  std::vector<int> scratch;
  int *map = *remote != nullptr ? (*remote)->rank_map : (scratch.resize(size), scratch.data());
  if (const int code = MPI_Bcast(map, size, MPI_INT, leader, local->handle)) return code;
  if (const int code = MPI_Bcast(remote_id, 1, MPI_INT, leader, local->handle)) return code;
  if (*remote == nullptr) return MPIR_ERR_EXHAUSTED;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Intercomm_create(MPI_Comm local_comm, int local_leader, MPI_Comm peer_comm,
                                    int remote_leader, int tag, MPI_Comm *newintercomm) {
  MPIR_Binding b("MPI_INTERCOMM_CREATE", R"(src\context\ic_create)");
  if (newintercomm == nullptr) return b.raise(MPI_ERR_ARG);
  if (!b.check_comm(local_comm)) return b.code();
  MPIR_Communicator *local = b.comm();
  if (tag < 0 || tag > kLargestTag)
    return b.raise(b.message<MPI_ERR_TAG, MPIR_KIND_TAG_INVALID>(tag));
  const int local_size = local->local_group->np;
  const bool is_leader = local_leader == local->local_rank;
  MPIR_Communicator *peer = nullptr;
  // A leader that cannot reach its peer still joins the agreement, so its side fails with it.
  int own_code = MPI_SUCCESS;
  if (is_leader) {
    peer = peer_comm != MPI_COMM_NULL ? MPIR_Comm_of(peer_comm) : nullptr;
    if (peer == nullptr)
      own_code = b.message<MPI_ERR_COMM, MPIR_KIND_COMM_PEER>();
    else if (peer->local_rank == MPI_UNDEFINED)
      own_code = MPI_ERR_RANK;
    else if (const int peer_size = peer->local_group->np;
             remote_leader < 0 || remote_leader >= peer_size)
      own_code = b.message<MPI_ERR_RANK, MPIR_KIND_RANK_REMOTE_LEADER>(remote_leader, peer_size);
  }
  if (local_leader < 0 || local_leader >= local_size)
    return b.raise(b.message<MPI_ERR_RANK, MPIR_KIND_RANK_LOCAL_LEADER>(local_leader, local_size));
  int local_id = 0;
  const int agreed = MPIR_Context_alloc(local, 3, &local_id, b.routine(), own_code);
  if (own_code != MPI_SUCCESS) return b.raise(own_code);
  int remote_id = MPIR_CONTEXT_FAILED;
  MPIR_Group *remote = nullptr;
  int code = MPI_SUCCESS;
  // A side whose agreement failed still tells the other side, so that both fail.
  if (is_leader)
    code = exchange_with_peer(local, peer, remote_leader, tag,
                              agreed == MPI_SUCCESS ? local_id : MPIR_CONTEXT_FAILED, &remote_id,
                              &remote);
  if (agreed != MPI_SUCCESS)
    code = agreed;
  else
    code = share_remote(local, local_leader, &remote_id, &remote, code);
  if (code == MPI_SUCCESS && remote_id == MPIR_CONTEXT_FAILED) code = MPI_ERR_OTHER;
  if (code == MPI_SUCCESS && (remote_id < 0 || remote_id > MPIR_CONTEXT_ID_LIMIT - 2))
    code = b.message<MPI_ERR_INTERN, MPIR_KIND_NO_CONTEXTS>();
  MPIR_Communicator *made = nullptr;
  if (code == MPI_SUCCESS) code = MPIR_Comm_start(local, MPIR_INTER, remote, local->group, &made);
  if (remote != nullptr) MPIR_Group_drop(remote);  // the record holds its own reference
  if (code == MPI_SUCCESS) code = MPIR_Attr_create_tree(made);
  if (code == MPI_SUCCESS) code = MPIR_Comm_finish_inter(made, remote_id, local_id);
  if (code != MPI_SUCCESS) {
    MPIR_Comm_abandon(made);
    return b.raise(code);
  }
  *newintercomm = made->handle;
  return MPI_SUCCESS;
}

int MPIR_Merge_agree_high(MPIR_Communicator *comm, int *high) {
  MPIR_Communicator *inner = comm->coll_comm->coll_comm;
  if (comm->local_rank == 0) {
    int mine = *high != 0 ? 1 : 0;
    int theirs;
    MPI_Status status;
    if (const int code = MPI_Sendrecv(&mine, 1, MPI_INT, 0, 0, &theirs, 1, MPI_INT, 0, 0,
                                      comm->coll_comm->handle, &status))
      return code;
    // Equal wishes: the side whose leader has the larger world rank goes high.
    if (mine == theirs) mine = comm->group->rank_map[0] < comm->local_group->rank_map[0] ? 1 : 0;
    *high = mine;
  }
  return MPI_Bcast(high, 1, MPI_INT, 0, inner->handle);
}

extern "C" int MPI_Intercomm_merge(MPI_Comm intercomm, int high, MPI_Comm *newintracomm) {
  MPIR_Binding b("MPI_INTERCOMM_MERGE", R"(src\context\ic_merge)");
  if (newintracomm == nullptr) return b.raise(MPI_ERR_ARG);
  if (!b.check_comm(intercomm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (record->comm_type != MPIR_INTER) {
    // This one failure is reported under a sentence in place of the routine's name.
    MPIR_Binding intra("Intra-communicator invalid in MPI_INTERCOMM_MERGE", b.source());
    intra.set_comm(record);
    return intra.raise(MPI_ERR_COMM);
  }
  MPI_Group merged = MPI_GROUP_NULL;
  {
    MPIR_UseReturnGuard use_return(record);
    if (const int code = MPIR_Merge_agree_high(record, &high)) return b.raise(code);
    const MPI_Group local = record->local_group->self;
    const MPI_Group remote = record->group->self;
    // The low side's processes first, each side in its own order.
    const int code =
        high ? MPI_Group_union(remote, local, &merged) : MPI_Group_union(local, remote, &merged);
    if (code != MPI_SUCCESS) return b.raise(code);
  }
  MPIR_Group *group;
  MPIR_Group_check(merged, b.routine(), &group);
  MPIR_Communicator *made = nullptr;
  int own_code = MPIR_Comm_start(record, MPIR_INTRA, group, group, &made);
  MPIR_Group_drop(group);  // the record holds its own references
  if (own_code == MPI_SUCCESS) own_code = MPIR_Attr_create_tree(made);
  return MPIR_Comm_agree_finish_intra(b, made, true, own_code, newintracomm);
}
