// MPI_Group_union, MPI_Group_intersection and MPI_Group_difference. Members are compared by
// world rank, every member of one group against every member of the other. Every failure is
// raised on MPI_COMM_WORLD.
#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"
#include "mpi/group/group_result.h"

namespace {

// The members of `group` that do (present) or do not occur in `other`, in group's order;
// MPI_GROUP_EMPTY when there are none.
int select(MPIR_Binding &b, MPIR_Group *group, const MPIR_Group *other, bool present,
           MPI_Group *newgroup) {
  const int count = MPIR_Group_mark_members(group, other, present);
  if (count < 0) return b.raise(MPIR_ERR_EXHAUSTED);
  if (count == 0) return MPIR_Group_share_empty(newgroup, b.routine());
  MPIR_Group *result = MPIR_Group_select_marked(group, count, 1, false);
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  return MPIR_Group_publish(result, newgroup);
}

}  // namespace

extern "C" int MPI_Group_union(MPI_Group group1, MPI_Group group2, MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_UNION", R"(src\context\group_union)");
  MPIR_Group *first, *second;
  if (const int code = MPIR_Group_check_pair(group1, group2, b.routine(), &first, &second))
    return b.raise(code);
  if (group2 == MPI_GROUP_EMPTY) return MPIR_Group_share(first, newgroup);
  if (group1 == MPI_GROUP_EMPTY) return MPIR_Group_share(second, newgroup);

  // The second group's members that the first lacks follow the first's, in their own order.
  const int added = MPIR_Group_mark_members(second, first, false);
  if (added < 0) return b.raise(MPIR_ERR_EXHAUSTED);
  MPIR_Group *result = MPIR_CreateGroup(first->np + added);
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  int k = 0;
  for (int i = 0; i < first->np; ++i) result->rank_map[k++] = first->rank_map[i];
  for (int i = 0; i < second->np; ++i)
    if (second->set_mark[i]) result->rank_map[k++] = second->rank_map[i];
  result->local_rank = first->local_rank != MPI_UNDEFINED
                           ? first->local_rank
                           : MPIR_Group_position_of(result, MPID_MyWorldRank, first->np);
  return MPIR_Group_publish(result, newgroup);
}

extern "C" int MPI_Group_intersection(MPI_Group group1, MPI_Group group2, MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_INTERSECTION", R"(src\context\group_inter)");
  MPIR_Group *first, *second;
  if (const int code = MPIR_Group_check_pair(group1, group2, b.routine(), &first, &second))
    return b.raise(code);
  if (group1 == MPI_GROUP_EMPTY || group2 == MPI_GROUP_EMPTY)
    return MPIR_Group_share_empty(newgroup, b.routine());
  return select(b, first, second, true, newgroup);
}

extern "C" int MPI_Group_difference(MPI_Group group1, MPI_Group group2, MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_DIFFERENCE", R"(src\context\group_diff)");
  MPIR_Group *first, *second;
  if (const int code = MPIR_Group_check_pair(group1, group2, b.routine(), &first, &second))
    return b.raise(code);
  if (group1 == MPI_GROUP_EMPTY) return MPIR_Group_share_empty(newgroup, b.routine());
  if (group2 == MPI_GROUP_EMPTY) return MPIR_Group_share(first, newgroup);
  return select(b, first, second, false, newgroup);
}
