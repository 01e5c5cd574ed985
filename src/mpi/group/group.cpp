// Group records: creation, identity map, powers of two, the group check and MPI_GROUP_EMPTY.
#include "mpi/group/group.h"

#include <new>

#include "device/mpid.h"
#include "mpi/core/binding.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/handle_table.h"

MPIR_Group *MPIR_GROUP_EMPTY = nullptr;

// For n = 6, p climbs 1, 2, 4, 8, giving 8 and 8 / 2 = 4. For n = 8 it stops at 8, which equals n,
// so both results are 8. For n = 0 it stays 1, giving 1 and 1 / 2 = 0.
void MPIR_Powers_of_2(int n, int *next, int *prev) {
  // Stopping at 2^30 keeps the shift from overflowing an int.
  constexpr int kLargest = 1 << 30;
  int p = 1;
  while (p < n && p < kLargest) p <<= 1;
  *next = p;
  if (n > kLargest)
    *prev = kLargest;
  else
    *prev = n == p ? n : p / 2;
}

MPIR_Group *MPIR_CreateGroup(int np) {
  // The braces zero every field, so `set_mark`, `permanent` and `self` need no assignment below
  // and a group of size 0 has a null map.
  auto *group = new (std::nothrow) MPIR_Group{};
  if (group == nullptr) return nullptr;
  if (np > 0) {
    group->rank_map = new (std::nothrow) int[np];
    if (group->rank_map == nullptr) {
      delete group;
      return nullptr;
    }
    for (int i = 0; i < np; ++i) group->rank_map[i] = -1;
  }
  group->cookie = MPIR_GROUP_COOKIE;
  group->np = np;
  group->local_rank = MPI_UNDEFINED;
  group->ref_count = 1;
  MPIR_Powers_of_2(np, &group->pow2_ceil, &group->pow2_floor);
  return group;
}

void MPIR_FreeGroup(MPIR_Group *group) {
  delete[] group->rank_map;
  delete[] group->set_mark;
  ++group->cookie;
  MPIR_RmPointer(group->self);
  // With the global cleared, MPIR_Group_share_empty reports an error instead of handing out a
  // freed record.
  if (group == MPIR_GROUP_EMPTY) MPIR_GROUP_EMPTY = nullptr;
  delete group;
}

void MPIR_SetToIdentity(MPIR_Group *group) {
  for (int i = 0; i < group->np; ++i) group->rank_map[i] = i;
  // In a group of 4, world rank 2 gets local rank 2, while world rank 5 gets MPI_UNDEFINED.
  group->local_rank = MPID_MyWorldRank < group->np ? MPID_MyWorldRank : MPI_UNDEFINED;
}

void MPIR_Group_drop(MPIR_Group *group) {
  if (group->ref_count > 1)
    --group->ref_count;
  else
    MPIR_FreeGroup(group);
}

int MPIR_Group_check(MPI_Group handle, const char *routine, MPIR_Group **record) {
  return MPIR_Checked_record(
      handle, MPIR_GROUP_COOKIE, record, [] { return MPIR_ERR_GROUP_NULL; },
      [routine](unsigned cookie) {
        // Reached for a record of another kind; the cookie found there goes into the message.
        return MPIR_Err_setmsg<MPI_ERR_GROUP, MPIR_KIND_GROUP_COOKIE>(routine, cookie);
      });
}

int MPIR_Group_check_pair(MPI_Group group1, MPI_Group group2, const char *routine,
                          MPIR_Group **record1, MPIR_Group **record2) {
  // Both checks run even when the first fails, so a record may be used only after the returned
  // code has been tested.
  const int code1 = MPIR_Group_check(group1, routine, record1);
  const int code2 = MPIR_Group_check(group2, routine, record2);
  return code2 != MPI_SUCCESS ? code2 : code1;
}

int MPIR_Group_build_empty() {
  MPIR_Binding b("MPI_INIT", R"(src\env\initutil)");
  MPIR_Group *empty = MPIR_CreateGroup(0);
  if (empty == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  // The handle is a fixed one, so the record is registered at that index and does not go through
  // MPIR_Group_publish.
  empty->self = MPI_GROUP_EMPTY;
  MPIR_RegPointerIdx(MPI_GROUP_EMPTY, empty);
  empty->permanent = 1;
  MPIR_GROUP_EMPTY = empty;
  return MPI_SUCCESS;
}
