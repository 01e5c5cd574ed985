/* The Fortran glue (glue.f90, compiled by gfortran into the library): the command line as the
 * Fortran run-time sees it, for MPI_INIT's Fortran entry. C-compatible, so that C test
 * programs and the Fortran glue share one declaration of each name. */
#pragma once

#include <stddef.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* The number of command-line arguments after the program name. */
int mpir_iargc(void);
/* Argument *index (0: the program name) into buffer[0..length), cut at length and padded with
   blanks; an index outside the command line gives blanks only. No terminator is written. */
void mpir_getarg(const int *index, char *buffer, size_t length);

#if defined(__cplusplus)
}
#endif
