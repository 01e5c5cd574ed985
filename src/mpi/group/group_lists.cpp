// MPI_Group_incl and MPI_Group_excl: new groups from lists of ranks. Every failure is raised
// on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"
#include "mpi/group/group_result.h"

namespace {

// The first failure of the list in index order: ranks[i] outside the group, or ranks[i]
// repeated at a later j (reported with the first such j). One pass, with the group's mark
// array holding each rank's first index + 1 (negated once its repeat has been seen).
int check_rank_list(MPIR_Group *group, int n, const int *ranks, const char *routine) {
  // Without an allocation failure the array is null only when np is 0; each rank is then outside
  // the group, so the array is not indexed.
  int *first_seen = MPIR_Group_clear_marks(group);
  if (first_seen == nullptr && group->np > 0) return MPIR_ERR_EXHAUSTED;
  int outside = -1;
  int repeated = -1, repeated_at = -1;
  for (int i = 0; i < n; ++i) {
    const int r = ranks[i];
    if (r < 0 || r >= group->np) {
      if (outside < 0) outside = i;
      continue;
    }
    if (first_seen[r] == 0) {
      first_seen[r] = i + 1;
    } else if (first_seen[r] > 0) {
      // For ranks {3, 1, 1, 3} the repeat of 1 is met first and gives first 1 at i 2; the repeat
      // of 3 then gives first 0 at i 3 and takes over, because the lower first index wins.
      const int first = first_seen[r] - 1;
      if (repeated < 0 || first < repeated) {
        repeated = first;
        repeated_at = i;
      }
      // A negative entry matches neither branch, so a third occurrence cannot replace the position
      // of the first repeat.
      first_seen[r] = -first_seen[r];
    }
  }
  // An index outside the group is not stored as a first index, so the two cannot be equal and the
  // lower one is reported.
  if (outside >= 0 && (repeated < 0 || outside < repeated))
    return MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_IN_ARRAY>(routine, outside, ranks[outside],
                                                                  group->np);
  if (repeated >= 0)
    return MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_DUPLICATE>(routine, repeated,
                                                                   ranks[repeated], repeated_at);
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Group_incl(MPI_Group group, int n, int *ranks, MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_INCL", R"(src\context\group_incl)");
  MPIR_Group *old;
  if (const int code = MPIR_Group_check(group, b.routine(), &old)) return b.raise(code);
  if ((n > 0 && ranks == nullptr) || n < 0) return b.raise(MPI_ERR_ARG);
  if (group == MPI_GROUP_EMPTY || n == 0) return MPIR_Group_share_empty(newgroup, b.routine());
  if (const int code = check_rank_list(old, n, ranks, b.routine())) return b.raise(code);

  MPIR_Group *result = MPIR_CreateGroup(n);
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  for (int k = 0; k < n; ++k) {
    result->rank_map[k] = old->rank_map[ranks[k]];
    if (ranks[k] == old->local_rank) result->local_rank = k;
  }
  return MPIR_Group_publish(result, newgroup);
}

extern "C" int MPI_Group_excl(MPI_Group group, int n, int *ranks, MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_EXCL", R"(src\context\group_excl)");
  MPIR_Group *old;
  if (const int code = MPIR_Group_check(group, b.routine(), &old)) return b.raise(code);
  if (n < 0 || (n > 0 && ranks == nullptr) || n > old->np) return b.raise(MPI_ERR_ARG);
  if (group == MPI_GROUP_EMPTY || n == old->np)
    return MPIR_Group_share_empty(newgroup, b.routine());
  if (n == 0) return MPIR_Group_share(old, newgroup);
  if (const int code = check_rank_list(old, n, ranks, b.routine())) return b.raise(code);

  int *excluded = MPIR_Group_clear_marks(old);
  for (int i = 0; i < n; ++i) excluded[ranks[i]] = 1;
  MPIR_Group *result = MPIR_Group_select_marked(old, old->np - n, 0, true);
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  return MPIR_Group_publish(result, newgroup);
}
