// MPI_Group_range_incl and MPI_Group_range_excl: new groups from (first, last, stride)
// triples. A range's ranks are counted and walked in 64 bits, and its first and last reached
// ranks are checked before anything is built. Every failure is raised on MPI_COMM_WORLD.
#include <climits>

#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"
#include "mpi/group/group_result.h"

namespace {

// The ranks first, first + stride, ... that do not pass last: (last - first) / stride + 1.
struct RangeWalk {
  long long first, stride, count;
  long long rank(long long k) const { return first + k * stride; }
};

// The walk of a range already checked by walk_of.
RangeWalk walk_checked(const int range[3]) {
  const int first = range[0], last = range[1], stride = range[2];
  return {first, stride, (static_cast<long long>(last) - first) / stride + 1};
}

// 0 and the walk of a range, or the failure's code: stride 0 (the zero-stride message when
// asked for, else the plain class) or a range that runs away from its last rank.
int walk_of(const int range[3], bool zero_stride_message, const char *routine, RangeWalk *walk) {
  const int first = range[0], last = range[1], stride = range[2];
  if (stride == 0)
    return zero_stride_message ? MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_RANGE_ZERO_STRIDE>(routine)
                               : MPI_ERR_ARG;
  if ((stride > 0 && first > last) || (stride < 0 && first < last))
    return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_RANGE_ENDLESS>(routine, first, last, stride);
  *walk = walk_checked(range);
  return MPI_SUCCESS;
}

// The walk is monotone, so it stays inside 0..np-1 when its two ends do. Otherwise the code
// names the first rank outside, in walk order; every rank walked lies between first and last,
// so it fits an int.
int check_walk_ranks(const RangeWalk &walk, int np, const char *routine) {
  const auto inside = [np](long long r) { return r >= 0 && r < np; };
  if (!inside(walk.first))
    return MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(routine,
                                                                 static_cast<int>(walk.first));
  if (inside(walk.rank(walk.count - 1))) return MPI_SUCCESS;
  const long long steps_inside =
      walk.stride > 0 ? (np - 1 - walk.first) / walk.stride : walk.first / -walk.stride;
  return MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(
      routine, static_cast<int>(walk.rank(steps_inside + 1)));
}

}  // namespace

extern "C" int MPI_Group_range_incl(MPI_Group group, int n, int ranges[][3], MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_RANGE_INCL", R"(src\context\group_rincl)");
  MPIR_Group *old;
  if (const int code = MPIR_Group_check(group, b.routine(), &old)) return b.raise(code);
  if (group == MPI_GROUP_EMPTY || n == 0) return MPIR_Group_share_empty(newgroup, b.routine());
  if (n < 0) return b.raise(MPI_ERR_ARG);

  RangeWalk walk;
  long long total = 0;
  for (int i = 0; i < n; ++i) {
    if (const int code = walk_of(ranges[i], false, b.routine(), &walk)) return b.raise(code);
    total += walk.count;
  }
  for (int i = 0; i < n; ++i) {
    if (const int code = check_walk_ranks(walk_checked(ranges[i]), old->np, b.routine()))
      return b.raise(code);
  }
  // Ranks named by several ranges are included as often as named; no group that large fits.
  MPIR_Group *result = total <= INT_MAX ? MPIR_CreateGroup(static_cast<int>(total)) : nullptr;
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    walk = walk_checked(ranges[i]);
    for (long long step = 0; step < walk.count; ++step) {
      const int r = static_cast<int>(walk.rank(step));
      if (r == old->local_rank) result->local_rank = k;
      result->rank_map[k++] = old->rank_map[r];
    }
  }
  return MPIR_Group_publish(result, newgroup);
}

extern "C" int MPI_Group_range_excl(MPI_Group group, int n, int ranges[][3], MPI_Group *newgroup) {
  MPIR_Binding b("MPI_GROUP_RANGE_EXCL", R"(src\context\group_rexcl)");
  MPIR_Group *old;
  if (const int code = MPIR_Group_check(group, b.routine(), &old)) return b.raise(code);
  if (group == MPI_GROUP_EMPTY) return MPIR_Group_share_empty(newgroup, b.routine());
  if (n == 0) return MPIR_Group_share(old, newgroup);
  if (n < 0) return b.raise(MPI_ERR_ARG);

  RangeWalk walk;
  for (int i = 0; i < n; ++i) {
    int code = walk_of(ranges[i], true, b.routine(), &walk);
    if (code == MPI_SUCCESS) code = check_walk_ranks(walk, old->np, b.routine());
    if (code != MPI_SUCCESS) return b.raise(code);
  }
  int *excluded = MPIR_Group_clear_marks(old);
  if (excluded == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  int remaining = old->np;
  for (int i = 0; i < n; ++i) {
    walk = walk_checked(ranges[i]);
    for (long long step = 0; step < walk.count; ++step) {
      int &mark = excluded[walk.rank(step)];
      if (mark == 0) --remaining;
      mark = 1;
    }
  }
  if (remaining == 0) return MPIR_Group_share_empty(newgroup, b.routine());
  MPIR_Group *result = MPIR_Group_select_marked(old, remaining, 0, true);
  if (result == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  return MPIR_Group_publish(result, newgroup);
}
