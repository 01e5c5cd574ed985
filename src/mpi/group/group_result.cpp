/*
 * Builds new groups out of marked members of existing ones and hands results back to the caller.
 * Marks live in the source group's own `set_mark`, so each clearing wipes the previous selection,
 * and marking must be followed by MPIR_Group_select_marked before the group is marked again. A new
 * group then gets its handle in MPIR_Group_publish, while an existing one is handed back with its
 * reference count raised.
 */
#include "mpi/group/group_result.h"

#include <algorithm>
#include <new>

#include "device/mpid.h"
#include "mpi/core/binding.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"

namespace {

bool has_member(const MPIR_Group *group, int world_rank) {
  const int *begin = group->rank_map, *end = begin + group->np;
  return std::find(begin, end, world_rank) != end;
}

}  // namespace

// Null is also the normal answer for a group of size 0, so callers test `np > 0` before treating
// it as a lack of memory.
int *MPIR_Group_clear_marks(MPIR_Group *group) {
  if (group->set_mark == nullptr && group->np > 0) {
    group->set_mark = new (std::nothrow) int[group->np];
    if (group->set_mark == nullptr) return nullptr;
  }
  std::fill(group->set_mark, group->set_mark + group->np, 0);
  return group->set_mark;
}

// Searches `other` once per member of `marked`, so the cost grows with the product of both sizes.
int MPIR_Group_mark_members(MPIR_Group *marked, const MPIR_Group *other, bool present) {
  int *marks = MPIR_Group_clear_marks(marked);
  if (marks == nullptr && marked->np > 0) return -1;
  int count = 0;
  for (int i = 0; i < marked->np; ++i) {
    if (has_member(other, marked->rank_map[i]) == present) {
      marks[i] = 1;
      ++count;
    }
  }
  return count;
}

// `count` must equal the number of matching marks, since it sizes the new map. With marks 0 1 0 0
// 1, mark 0 and count 3, old ranks 0, 2 and 3 become 0, 1 and 2, and a local rank of 3 becomes 2.
MPIR_Group *MPIR_Group_select_marked(const MPIR_Group *group, int count, int mark,
                                     bool keep_local_member) {
  MPIR_Group *result = MPIR_CreateGroup(count);
  if (result == nullptr) return nullptr;
  int k = 0;
  for (int i = 0; i < group->np; ++i) {
    if (group->set_mark[i] != mark) continue;
    if (keep_local_member && i == group->local_rank) result->local_rank = k;
    result->rank_map[k++] = group->rank_map[i];
  }
  if (!keep_local_member) result->local_rank = MPIR_Group_position_of(result, MPID_MyWorldRank, 0);
  return result;
}

int MPIR_Group_position_of(const MPIR_Group *group, int world_rank, int from) {
  for (int i = from; i < group->np; ++i)
    if (group->rank_map[i] == world_rank) return i;
  return MPI_UNDEFINED;
}

int MPIR_Group_share(MPIR_Group *group, MPI_Group *newgroup) {
  // The added reference is given up through MPIR_Group_drop.
  ++group->ref_count;
  *newgroup = group->self;
  return MPI_SUCCESS;
}

int MPIR_Group_share_empty(MPI_Group *newgroup, const char *routine) {
  MPIR_Binding b(routine, R"(src\context\group_util)");
  if (MPIR_GROUP_EMPTY == nullptr) return b.raise(MPIR_ERR_GROUP_NULL);
  return MPIR_Group_share(MPIR_GROUP_EMPTY, newgroup);
}

int MPIR_Group_publish(MPIR_Group *result, MPI_Group *newgroup) {
  const int handle = MPIR_FromPointer(result);
  if (handle == 0) {
    // Freed outright rather than dropped: without a handle, nobody else can hold the result.
    MPIR_FreeGroup(result);
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  result->self = handle;
  *newgroup = handle;
  return MPI_SUCCESS;
}
