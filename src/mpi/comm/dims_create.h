// MPI_Dims_create's arithmetic, exact because programs build their grids from its results:
// the approximate integer root that sets each target extent, and the factorisation that
// deals the prime factors out to the free dimensions.
#pragma once

// The table of the 168 primes below 1000. Its last entry bounds what can be factored: the
// count must stay below 997 x 997.
inline constexpr int MPIR_Primes[] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163,
    167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269,
    271, 277, 281, 283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383,
    389, 397, 401, 409, 419, 421, 431, 433, 439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499,
    503, 509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599, 601, 607, 613, 617, 619,
    631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701, 709, 719, 727, 733, 739, 743, 751,
    757, 761, 769, 773, 787, 797, 809, 811, 821, 823, 827, 829, 839, 853, 857, 859, 863, 877, 881,
    883, 887, 907, 911, 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997};
inline constexpr int MPIR_Factor_limit = 997 * 997;

// An approximate k-th root of x by ten halving steps from below min(x / k^k, 2^(31 / k) - 1):
// 10 for (1000, 3), 3 for (12, 2), 43 for (75768, 3); 1 when x or k is 0 or the search ends
// at 0.
unsigned MPIR_Int_root(unsigned x, unsigned k);

// Writes d extents whose product is n into out, in the order the grid takes them. Returns 0,
// or the code of "Invalid data for factorAndcombine" (not raised) when n is below 1 or not
// below MPIR_Factor_limit, or d is below 1.
int MPIR_Factor_and_combine(int n, int d, int *out);
