// The plain entries, one wrapper per TARVO_FORTRAN_PLAIN row of the entry table.
#include "mpi/fortran/plain.h"
#include "mpi/fortran/entry.h"

#define MPIR_F_PARAMS_0
// Each list keeps its trailing comma so that ierr can follow, even after the empty list: arity 2
// gives void *a1, void *a2, MPI_Fint * ierr.
#define MPIR_F_PARAMS_1 void *a1,
#define MPIR_F_PARAMS_2 MPIR_F_PARAMS_1 void *a2,
#define MPIR_F_PARAMS_3 MPIR_F_PARAMS_2 void *a3,
#define MPIR_F_PARAMS_4 MPIR_F_PARAMS_3 void *a4,
#define MPIR_F_PARAMS_5 MPIR_F_PARAMS_4 void *a5,
#define MPIR_F_PARAMS_6 MPIR_F_PARAMS_5 void *a6,
#define MPIR_F_PARAMS_7 MPIR_F_PARAMS_6 void *a7,
#define MPIR_F_PARAMS_8 MPIR_F_PARAMS_7 void *a8,
#define MPIR_F_PARAMS_9 MPIR_F_PARAMS_8 void *a9,
#define MPIR_F_PARAMS_10 MPIR_F_PARAMS_9 void *a10,
#define MPIR_F_ARGS_0
// Here the comma leads, because ierr comes first in the call to run: arity 2 gives ierr, a1, a2
// and arity 0 leaves ierr alone.
#define MPIR_F_ARGS_1 , a1
#define MPIR_F_ARGS_2 MPIR_F_ARGS_1, a2
#define MPIR_F_ARGS_3 MPIR_F_ARGS_2, a3
#define MPIR_F_ARGS_4 MPIR_F_ARGS_3, a4
#define MPIR_F_ARGS_5 MPIR_F_ARGS_4, a5
#define MPIR_F_ARGS_6 MPIR_F_ARGS_5, a6
#define MPIR_F_ARGS_7 MPIR_F_ARGS_6, a7
#define MPIR_F_ARGS_8 MPIR_F_ARGS_7, a8
#define MPIR_F_ARGS_9 MPIR_F_ARGS_8, a9
#define MPIR_F_ARGS_10 MPIR_F_ARGS_9, a10

// Must be defined before the table is included, as its rows expand through it.
#define TARVO_FORTRAN_PLAIN(lower, upper, c, arity)                                 \
  MPIR_FORTRAN_ENTRY(void, lower, upper, (MPIR_F_PARAMS_##arity MPI_Fint * ierr)) { \
    MPIR_F_plain<&MPI_##c>::run("MPI_" #upper, ierr MPIR_F_ARGS_##arity);           \
  }
#include "mpi/fortran/entries.def"
