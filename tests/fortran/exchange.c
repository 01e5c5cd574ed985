/* Requests and statuses across the language boundary: a request made in C and completed by
   a Fortran subroutine through MPI_WAIT, statuses converted both ways, the Fortran ignore
   markers refused and never written, and C values too wide for an INTEGER refused by the
   Fortran entries rather than cut. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mpi.h"
#include "mpi/core/fortran_facts.h"
#include "mpi/fortran/requests.h"

/* The Fortran side (exchange_side.f90) and two entries called as Fortran calls them. */
void complete_in_fortran(MPI_Fint *request, MPI_Fint *status, MPI_Fint *ierr);
void mpi_attr_get_(MPI_Fint *comm, MPI_Fint *keyval, MPI_Fint *value, MPI_Fint *flag,
                   MPI_Fint *ierr);
void mpi_type_extent_(MPI_Fint *datatype, MPI_Fint *extent, MPI_Fint *ierr);

static int failures;
#define EXPECT(condition)                                                     \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      failures++;                                                             \
    }                                                                         \
  } while (0)

static int class_of(int code) {
  int cls = -1;
  MPI_Error_class(code, &cls);
  return cls;
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);

  /* A receive posted in C, completed in Fortran. */
  int inbox = -1, sent = 77 + rank;
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Irecv(&inbox, 1, MPI_INT, rank, 9, MPI_COMM_WORLD, &request);
  MPI_Fint index = 0;
  EXPECT(MPIR_Request_to_index(request, &index) == MPI_SUCCESS && index != 0);
  MPI_Fint again = 0;
  MPIR_Request_to_index(request, &again);
  EXPECT(again == index); /* a request keeps its number */
  MPI_Send(&sent, 1, MPI_INT, rank, 9, MPI_COMM_WORLD);
  MPI_Fint fstatus[5] = {-9, -9, -9, -9, -9}, ierr = -1;
  complete_in_fortran(&index, fstatus, &ierr);
  EXPECT(ierr == MPI_SUCCESS && index == 0 && inbox == sent);
  EXPECT(fstatus[1] == rank && fstatus[2] == 9);

  /* The Fortran status back into C, and its count. */
  MPI_Status cstatus;
  memset(&cstatus, 0, sizeof cstatus);
  EXPECT(MPI_Status_f2c(fstatus, &cstatus) == MPI_SUCCESS);
  EXPECT(cstatus.MPI_SOURCE == rank && cstatus.MPI_TAG == 9);
  int count = -1;
  MPI_Get_count(&cstatus, MPI_INT, &count);
  EXPECT(count == 1);
  MPI_Fint round[5];
  EXPECT(MPI_Status_c2f(&cstatus, round) == MPI_SUCCESS);
  EXPECT(memcmp(round, fstatus, sizeof round) == 0);

  /* The Fortran ignore markers are refused and left alone; a null C status is refused. */
  MPI_Status untouched;
  memset(&untouched, 0x5a, sizeof untouched);
  MPI_Status copy = untouched;
  const int *ignore_words[] = {MPIR_Fortran_status_ignore, MPIR_Fortran_statuses_ignore};
  for (size_t i = 0; i < 2; i++) {
    const int word = *ignore_words[i];
    EXPECT(class_of(MPI_Status_f2c(ignore_words[i], &untouched)) == MPI_ERR_ARG);
    EXPECT(memcmp(&untouched, &copy, sizeof copy) == 0);
    EXPECT(*ignore_words[i] == word);
  }
  EXPECT(class_of(MPI_Status_c2f(NULL, round)) == MPI_ERR_ARG);

  /* An attribute stored from C as a full pointer does not fit the Fortran INTEGER. */
  int keyval = 0;
  MPI_Keyval_create(MPI_NULL_COPY_FN, MPI_NULL_DELETE_FN, &keyval, NULL);
  MPI_Attr_put(MPI_COMM_WORLD, keyval, (void *)(intptr_t)0x123456789);
  MPI_Fint comm = MPI_COMM_WORLD, fkeyval = keyval, value = -5, flag = 0;
  mpi_attr_get_(&comm, &fkeyval, &value, &flag, &ierr);
  EXPECT(class_of(ierr) == MPI_ERR_ARG);
  MPI_Attr_put(MPI_COMM_WORLD, keyval, (void *)(intptr_t)-12);
  mpi_attr_get_(&comm, &fkeyval, &value, &flag, &ierr);
  EXPECT(ierr == MPI_SUCCESS && value == -12 && flag == MPIR_Fortran_true);
  MPI_Attr_delete(MPI_COMM_WORLD, keyval);
  MPI_Keyval_free(&keyval);

  /* Nor does an extent of 8 GB. */
  MPI_Datatype wide = MPI_DATATYPE_NULL;
  MPI_Type_hvector(2, 1, (MPI_Aint)1 << 33, MPI_BYTE, &wide);
  MPI_Fint fwide = wide, extent = -5;
  mpi_type_extent_(&fwide, &extent, &ierr);
  EXPECT(class_of(ierr) == MPI_ERR_ARG && extent == -5);
  MPI_Fint fint = MPI_INT;
  mpi_type_extent_(&fint, &extent, &ierr);
  EXPECT(ierr == MPI_SUCCESS && extent == (MPI_Fint)sizeof(int));
  MPI_Type_free(&wide);

  MPI_Finalize();
  return failures == 0 ? 0 : 1;
}
