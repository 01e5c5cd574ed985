// MPI_Group_size, MPI_Group_rank, MPI_Group_translate_ranks and MPI_Group_compare. Every
// failure is raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"
#include "mpi/group/group_result.h"

extern "C" int MPI_Group_size(MPI_Group group, int *size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\group_size)";
  constexpr char kRoutine[] = "MPI_GROUP_SIZE";
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(group, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (size == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  *size = record->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_rank(MPI_Group group, int *rank) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\group_rank)";
  constexpr char kRoutine[] = "MPI_GROUP_RANK";
  MPIR_Group *record;
  if (const int code = MPIR_Group_check(group, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // A process outside the group gets MPI_UNDEFINED together with MPI_SUCCESS; that is not a
  // failure.
  if (rank == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  *rank = record->local_rank;
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_translate_ranks(MPI_Group group1, int n, int *ranks1, MPI_Group group2,
                                         int *ranks2) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\group_tranks)";
  constexpr char kRoutine[] = "MPI_GROUP_TRANSLATE_RANKS";
  MPIR_Group *from, *to;
  int code = MPIR_Group_check_pair(group1, group2, kRoutine, &from, &to);
  // Later tests overwrite the code of earlier ones, so a null array is reported in preference to a
  // bad n, and a bad n in preference to a bad group. The records are used only once the code is
  // known to be MPI_SUCCESS.
  if (n <= 0) code = MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(kRoutine, "n", n);
  if (ranks1 == nullptr || ranks2 == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // Filling first defines the output on failure: if ranks1[2] is invalid, ranks2[0] and ranks2[1]
  // hold translations and the rest MPI_UNDEFINED.
  for (int j = 0; j < n; ++j) ranks2[j] = MPI_UNDEFINED;
  for (int j = 0; j < n; ++j) {
    const int r = ranks1[j];
    if (r < 0 || r >= from->np)
      return MPIR_RAISE(nullptr, MPI_ERR_RANK, MPIR_KIND_RANK_INVALID, kRoutine, r);
    // World ranks link the two groups: with maps {5, 2} and {2, 9}, rank 1 is world rank 2 and
    // becomes 0, while rank 0 is absent from the second group and gives MPI_UNDEFINED.
    ranks2[j] = MPIR_Group_position_of(to, from->rank_map[r], 0);
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Group_compare(MPI_Group group1, MPI_Group group2, int *result) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\groupcompare)";
  constexpr char kRoutine[] = "MPI_GROUP_COMPARE";
  MPIR_Group *first, *second;
  int code = MPIR_Group_check_pair(group1, group2, kRoutine, &first, &second);
  if (result == nullptr) code = MPI_ERR_ARG;
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  // Groups of different size cannot match, and leaving here saves the marking.
  if (first->np != second->np) {
    *result = MPI_UNEQUAL;
    return MPI_SUCCESS;
  }
  // The size of the intersection tells whether both hold the same members.
  const int common = MPIR_Group_mark_members(first, second, true);
  if (common < 0) return MPIR_RAISE_CODE(nullptr, MPIR_ERR_EXHAUSTED, kRoutine);
  if (common != first->np) {
    *result = MPI_UNEQUAL;
    return MPI_SUCCESS;
  }
  *result = MPI_IDENT;
  // Maps {4, 7} and {7, 4} have 2 members in common but differ at i 0, hence MPI_SIMILAR. Two
  // groups of np 0 skip the loop and stay MPI_IDENT.
  for (int i = 0; i < first->np; ++i)
    if (first->rank_map[i] != second->rank_map[i]) *result = MPI_SIMILAR;
  return MPI_SUCCESS;
}
