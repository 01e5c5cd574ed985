// How a Fortran entry is defined: under gfortran's name (mpi_send_, pmpi_send_ in the
// profiling builds) with the upper-case name (MPI_SEND, PMPI_SEND) as an alias of the same
// code. Every argument arrives by address; hidden CHARACTER lengths are size_t values after
// all of them.
#pragma once

#include "mpi.h"

#if TARVO_PROFILING
#define MPIR_F_LOWER(lower) pmpi_##lower##_
#define MPIR_F_UPPER(upper) PMPI_##upper
#else
#define MPIR_F_LOWER(lower) mpi_##lower##_
#define MPIR_F_UPPER(upper) MPI_##upper
#endif
#define MPIR_F_QUOTE_(name) #name
#define MPIR_F_QUOTE(name) MPIR_F_QUOTE_(name)

// MPIR_FORTRAN_ENTRY(void, send, SEND, (params)) { body }
#define MPIR_FORTRAN_ENTRY(ret, lower, upper, params)                                \
  extern "C" TARVO_VISIBLE ret MPIR_F_LOWER(lower) params;                           \
  extern "C" TARVO_VISIBLE __attribute__((alias(MPIR_F_QUOTE(MPIR_F_LOWER(lower))))) \
  ret MPIR_F_UPPER(upper) params;                                                    \
  extern "C" ret MPIR_F_LOWER(lower) params
