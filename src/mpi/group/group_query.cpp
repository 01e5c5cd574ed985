// MPI_Group_size, MPI_Group_rank, MPI_Group_translate_ranks and MPI_Group_compare. Every
// failure is raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"
#include "mpi/group/group_result.h"

extern "C" int MPI_Group_size(MPI_Group group, int *size) {
  MPIR_Binding b("MPI_GROUP_SIZE", R"(src\context\group_size)");
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(group, b.routine(), &record)) return b.raise(code);
  // Tested after the handle, so a bad group is reported even when `size` is null too.
  if (size == nullptr) return b.raise(MPI_ERR_ARG);
  *size = record->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_rank(MPI_Group group, int *rank) {
  MPIR_Binding b("MPI_GROUP_RANK", R"(src\context\group_rank)");
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(group, b.routine(), &record)) return b.raise(code);
  if (rank == nullptr) return b.raise(MPI_ERR_ARG);
  *rank = record->local_rank;
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_translate_ranks(MPI_Group group1, int n, int *ranks1, MPI_Group group2,
                                         int *ranks2) {
  MPIR_Binding b("MPI_GROUP_TRANSLATE_RANKS", R"(src\context\group_tranks)");
  MPIR_Group *from, *to;
  int code = MPIR_Group_check_pair(group1, group2, b.routine(), &from, &to);
  // Each later test overwrites `code`: a bad count, zero included, replaces a group failure, and a
  // null array replaces both. The records are not touched until `code` has been tested.
  if (n <= 0) code = b.message<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>("n", n);
  if (ranks1 == nullptr || ranks2 == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return b.raise(code);
  // Filled in advance so that a bad rank midway leaves defined values. With ranks1 = {0, 9, 1} and
  // 4 members, the first entry is translated, the call fails at 9, and the other two stay
  // MPI_UNDEFINED.
  for (int j = 0; j < n; ++j) ranks2[j] = MPI_UNDEFINED;
  for (int j = 0; j < n; ++j) {
    const int r = ranks1[j];
    if (r < 0 || r >= from->np) return b.raise(b.message<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(r));
    // World ranks link the two groups: with maps {4, 7} and {7, 4}, rank 0 is world rank 4, found
    // at position 1. A process absent from `to` gives MPI_UNDEFINED.
    ranks2[j] = MPIR_Group_position_of(to, from->rank_map[r], 0);
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_compare(MPI_Group group1, MPI_Group group2, int *result) {
  MPIR_Binding b("MPI_GROUP_COMPARE", R"(src\context\groupcompare)");
  MPIR_Group *first, *second;
  int code = MPIR_Group_check_pair(group1, group2, b.routine(), &first, &second);
  if (result == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return b.raise(code);
  if (first->np != second->np) {
    *result = MPI_UNEQUAL;
    return MPI_SUCCESS;
  }
  // The size of the intersection tells whether both hold the same members.
  const int common = MPIR_Group_mark_members(first, second, true);
  // A negative count means the mark array of `first` could not be allocated.
  if (common < 0) return b.raise(MPIR_ERR_EXHAUSTED);
  if (common != first->np) {
    *result = MPI_UNEQUAL;
    return MPI_SUCCESS;
  }
  *result = MPI_IDENT;
  // Maps {0, 1, 2} and {2, 1, 0} have 3 members in common but differ at position 0, so the result
  // drops to MPI_SIMILAR. Against {0, 1, 3} the count is 2 and the call has already answered
  // MPI_UNEQUAL.
  for (int i = 0; i < first->np; ++i)
    if (first->rank_map[i] != second->rank_map[i]) *result = MPI_SIMILAR;
  return MPI_SUCCESS;
}
