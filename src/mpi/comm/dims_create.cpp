// MPI_Dims_create and its factorisation.
#include "mpi/comm/dims_create.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "mpi.h"
#include "mpi/core/binding.h"

unsigned MPIR_Int_root(unsigned x, unsigned k) {
  if (k == 0 || x == 0) return 1;
  // k^k is built in 64 bits and given up once it passes x: from k = 16 on it no longer fits,
  // and a wrapped power would make a quotient out of nothing.
  std::uint64_t power = 1;
  for (unsigned i = 0; i < k && power <= x; ++i) power *= k;
  const std::uint64_t q = power > x ? 0 : x / power;
  const std::uint64_t h = k >= 32 ? 0 : (std::uint64_t{1} << (31 / k)) - 1;
  std::uint64_t hi = q < h ? q : h;
  std::uint64_t top = hi;
  std::uint64_t lo = 1;
  for (int step = 0; step < 10; ++step) {
    // hi stays below 2^(31 / k), so hi^k stays below 2^31; still given up past x.
    std::uint64_t p = 1;
    for (unsigned i = 0; i < k && p <= x; ++i) p *= hi;
    if (p > x) {
      top = hi;
      hi = lo + (hi - lo) / 2;
    } else {
      lo = hi;
      hi = hi + (top - hi) / 2;
    }
  }
  return hi == 0 ? 1 : static_cast<unsigned>(hi);
}

namespace {

// Below MPIR_Factor_limit < 2^20 a count has at most 19 prime factors.
constexpr int kMostFactors = 20;

// The prime factors of n ascending, with repetition; returns their number. Trial division
// stays inside the prime table and ends when nothing is left to divide.
int factor(int n, std::array<int, kMostFactors> &f) {
  int count = 0;
  int rest = n;
  for (int at = 0; rest > 1;) {
    const int prime = at < static_cast<int>(std::size(MPIR_Primes)) ? MPIR_Primes[at] : rest;
    if (rest % prime == 0) {
      f[count++] = prime;
      rest /= prime;
    } else if (prime < rest / prime) {
      ++at;
    } else {
      f[count++] = rest;  // no prime up to its root divides it: it is prime
      break;
    }
  }
  return count;
}

// The remaining factors f[0 .. k-1] (ascending), the extents placed so far out[0 .. j-1], the
// count still to deal out, and the extent aimed at.
struct Dealing {
  std::array<int, kMostFactors> f{};
  int k = 0;
  int *out = nullptr;
  int d = 0;
  int j = 0;
  int rest = 0;
  unsigned target = 0;

  void retarget() {
    target = j < d ? MPIR_Int_root(static_cast<unsigned>(rest), static_cast<unsigned>(d - j)) : 0;
  }

  // The largest remaining factors that reach the target become extents of their own,
  // appended in turn.
  void take_large() {
    while (k > 0 && d - j > 1 && static_cast<unsigned>(f[k - 1]) >= target) {
      out[j++] = f[k - 1];
      rest /= f[--k];
      retarget();
    }
  }

  // An extent placed before the first smaller one, so that the placed extents stay sorted.
  void insert(int extent) {
    int at = 0;
    while (at < j && out[at] >= extent) ++at;
    for (int i = j; i > at; --i) out[i] = out[i - 1];
    out[at] = extent;
    ++j;
  }
};

// The subset search: the subset of the remaining factors whose product lies closest to the
// target, visited depth first from the highest position, the first of equal scores kept.
struct Search {
  const Dealing &deal;
  double best_score = 0;
  unsigned best_mask = 0;
  int best_product = 0;
  bool found = false;
  bool exact = false;

  // Scores the subset, then its extensions by each lower position, highest first.
  void visit(unsigned mask, int lowest, int product) {
    const double gap = static_cast<double>(deal.target) - product;
    const double score = gap * gap;
    if (!found || score < best_score) {
      found = true;
      best_score = score;
      best_mask = mask;
      best_product = product;
      exact = score == 0;
    }
    // A product past the target only grows further away.
    if (exact || static_cast<unsigned>(product) > deal.target) return;
    for (int b = lowest - 1; b >= 0 && !exact; --b) visit(mask | 1u << b, b, product * deal.f[b]);
  }

  void run() {
    for (int r = deal.k - 1; r >= 0 && !exact; --r) visit(1u << r, r, deal.f[r]);
  }
};

}  // namespace

int MPIR_Factor_and_combine(int n, int d, int *out) {
  if (n < 1 || n >= MPIR_Factor_limit || d < 1)
    return MPIR_Err_setmsg<MPI_ERR_INTERN, MPIR_KIND_FACTOR_COMBINE>("MPI_DIMS_CREATE");
  if (d == 1) {
    out[0] = n;
    return MPI_SUCCESS;
  }
  for (int i = 0; i < d; ++i) out[i] = 1;
  Dealing deal;
  deal.k = factor(n, deal.f);
  if (deal.k <= d) {
    for (int i = 0; i < deal.k; ++i) out[i] = deal.f[deal.k - 1 - i];
    return MPI_SUCCESS;
  }
  deal.out = out;
  deal.d = d;
  deal.rest = n;
  deal.retarget();
  deal.take_large();
  while (deal.k > deal.d - deal.j && deal.d - deal.j > 1) {
    Search search{deal};
    search.run();
    deal.rest /= search.best_product;
    int kept = 0;
    for (int i = 0; i < deal.k; ++i)
      if ((search.best_mask & 1u << i) == 0) deal.f[kept++] = deal.f[i];
    deal.k = kept;
    deal.insert(search.best_product);
    deal.retarget();
    deal.take_large();
  }
  if (deal.j == d - 1) {
    int product = 1;
    for (int i = 0; i < deal.k; ++i) product *= deal.f[i];
    deal.insert(product);
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Dims_create(int nnodes, int ndims, int *dims) {
  MPIR_Binding b("MPI_DIMS_CREATE", R"(src\topol\dims_create)");
  if (nnodes < 1 || ndims < 1 || dims == nullptr) return b.raise(MPI_ERR_ARG);
  int free_dims = 0;
  for (int i = 0; i < ndims; ++i) {
    if (dims[i] < 0) return b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_IN_ARRAY>(i, dims[i]));
    if (dims[i] == 0) ++free_dims;
  }
  if (free_dims == 0) {
    // Counted in 64 bits and given up once past nnodes, so the product cannot wrap.
    std::int64_t product = 1;
    for (int i = 0; i < ndims && product <= nnodes; ++i) product *= dims[i];
    if (product != nnodes)
      return b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_PRODUCT>(
          static_cast<int>(product > INT_MAX ? INT_MAX : product), nnodes));
    return MPI_SUCCESS;
  }
  int rest = nnodes;
  for (int i = 0; i < ndims; ++i) {
    if (dims[i] == 0) continue;
    if (rest % dims[i] != 0) return b.raise(b.message<MPI_ERR_DIMS, MPIR_KIND_DIMS_PARTITION>());
    rest /= dims[i];
  }
  std::unique_ptr<int[]> extents(new (std::nothrow) int[static_cast<std::size_t>(free_dims)]);
  if (extents == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  if (const int code = MPIR_Factor_and_combine(rest, free_dims, extents.get()))
    return b.raise(code);
  for (int i = 0, next = 0; i < ndims; ++i)
    if (dims[i] == 0) dims[i] = extents[next++];
  return MPI_SUCCESS;
}
