// MPI_Status_c2f and MPI_Status_f2c, and the entries that take or return a status.
#include "mpi/fortran/status.h"

#include <cstring>

#include "mpi/core/binding.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/entry.h"

constexpr char kSource[] = R"(src\fortran\status)";

// A marker is known by its address alone, never by its contents. Either one is accepted
// everywhere, so a caller that passes the array marker for a single status is also recognised.
int MPIR_F_status_ignored(const void *status) {
  return status == MPIR_Fortran_status_ignore || status == MPIR_Fortran_statuses_ignore;
}

void MPIR_F_store_statuses(const MPI_Status *c, MPI_Fint *f, int count) {
  // Must come before any write: a marker has no room for a whole status.
  if (MPIR_F_status_ignored(f)) return;
  // A Fortran status takes 5 INTEGERs, so the one with i = 2 starts at f + 10. This stride has to
  // agree with sizeof(MPI_Status), which MPI_Status_c2f copies.
  for (int i = 0; i < count; ++i) MPI_Status_c2f(&c[i], f + 5 * i);
}

extern "C" int MPI_Status_c2f(const MPI_Status *c_status, MPI_Fint *f_status) {
  MPIR_Binding b("MPI_STATUS_C2F", kSource);
  if (c_status == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_STATUS_IGNORE>());
  // A plain byte copy, possible because both forms share one layout; f_status needs room for the
  // whole MPI_Status.
  std::memcpy(f_status, c_status, sizeof(MPI_Status));
  return MPI_SUCCESS;
}

extern "C" int MPI_Status_f2c(const MPI_Fint *f_status, MPI_Status *c_status) {
  MPIR_Binding b("MPI_STATUS_F2C", kSource);
  // Refused before the copy, which would otherwise read past the marker; c_status is then left
  // unchanged.
  if (MPIR_F_status_ignored(f_status))
    return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_STATUS_IGNORE>());
  std::memcpy(c_status, f_status, sizeof(MPI_Status));
  return MPI_SUCCESS;
}

MPIR_FORTRAN_ENTRY(void, recv, RECV,
                   (void *buf, MPI_Fint *count, MPI_Fint *datatype, MPI_Fint *source, MPI_Fint *tag,
                    MPI_Fint *comm, MPI_Fint *status, MPI_Fint *ierr)) {
  // Receives go through a local status because STATUS may be an ignore marker. The zeros are what
  // the caller gets if a failing call does not fill it in.
  MPI_Status local{};
  *ierr = MPI_Recv(buf, *count, *datatype, *source, *tag, *comm, &local);
  MPIR_F_store_statuses(&local, status, 1);
}

MPIR_FORTRAN_ENTRY(void, probe, PROBE,
                   (MPI_Fint * source, MPI_Fint *tag, MPI_Fint *comm, MPI_Fint *status,
                    MPI_Fint *ierr)) {
  MPI_Status local{};
  *ierr = MPI_Probe(*source, *tag, *comm, &local);
  MPIR_F_store_statuses(&local, status, 1);
}

MPIR_FORTRAN_ENTRY(void, iprobe, IPROBE,
                   (MPI_Fint * source, MPI_Fint *tag, MPI_Fint *comm, MPI_Fint *flag,
                    MPI_Fint *status, MPI_Fint *ierr)) {
  MPI_Status local{};
  // FLAG is false if the call leaves this alone. STATUS is written even when no message was found,
  // so it means something only with a true FLAG.
  int found = 0;
  *ierr = MPI_Iprobe(*source, *tag, *comm, &found, &local);
  *flag = MPIR_Fortran_logical(found);
  MPIR_F_store_statuses(&local, status, 1);
}

MPIR_FORTRAN_ENTRY(void, sendrecv, SENDRECV,
                   (void *sendbuf, MPI_Fint *sendcount, MPI_Fint *sendtype, MPI_Fint *dest,
                    MPI_Fint *sendtag, void *recvbuf, MPI_Fint *recvcount, MPI_Fint *recvtype,
                    MPI_Fint *source, MPI_Fint *recvtag, MPI_Fint *comm, MPI_Fint *status,
                    MPI_Fint *ierr)) {
  // One status for the pair of transfers; it describes the received message, as the send has none.
  MPI_Status local{};
  *ierr = MPI_Sendrecv(sendbuf, *sendcount, *sendtype, *dest, *sendtag, recvbuf, *recvcount,
                       *recvtype, *source, *recvtag, *comm, &local);
  MPIR_F_store_statuses(&local, status, 1);
}

MPIR_FORTRAN_ENTRY(void, sendrecv_replace, SENDRECV_REPLACE,
                   (void *buf, MPI_Fint *count, MPI_Fint *datatype, MPI_Fint *dest,
                    MPI_Fint *sendtag, MPI_Fint *source, MPI_Fint *recvtag, MPI_Fint *comm,
                    MPI_Fint *status, MPI_Fint *ierr)) {
  MPI_Status local{};
  *ierr = MPI_Sendrecv_replace(buf, *count, *datatype, *dest, *sendtag, *source, *recvtag, *comm,
                               &local);
  MPIR_F_store_statuses(&local, status, 1);
}

namespace {

using CountRoutine = int(MPI_Status *, MPI_Datatype, int *);

// The count is taken only from a status that converted: an ignore marker is refused.
void count_of(CountRoutine *routine, const MPI_Fint *status, const MPI_Fint *datatype,
              MPI_Fint *count, MPI_Fint *ierr) {
  MPI_Status local{};
  // Copies the caller's status, so the C routine works on the local and cannot change the
  // original.
  int result = MPI_Status_f2c(status, &local);
  // After a refused marker COUNT keeps its old value. Once the status has converted, COUNT is
  // written even if the routine itself fails, with 0 unless the routine set it.
  if (result == MPI_SUCCESS) {
    int c_count = 0;
    result = routine(&local, *datatype, &c_count);
    *count = c_count;
  }
  *ierr = result;
}

}  // namespace

MPIR_FORTRAN_ENTRY(void, get_count, GET_COUNT,
                   (MPI_Fint * status, MPI_Fint *datatype, MPI_Fint *count, MPI_Fint *ierr)) {
  // Counts whole items of the datatype, and gives MPI_UNDEFINED if the data received is not a
  // whole number of them.
  count_of(MPI_Get_count, status, datatype, count, ierr);
}

MPIR_FORTRAN_ENTRY(void, get_elements, GET_ELEMENTS,
                   (MPI_Fint * status, MPI_Fint *datatype, MPI_Fint *count, MPI_Fint *ierr)) {
  // Counts basic elements instead: with a datatype of two INTEGERs and three INTEGERs received,
  // this gives 3 where MPI_GET_COUNT gives MPI_UNDEFINED.
  count_of(MPI_Get_elements, status, datatype, count, ierr);
}

MPIR_FORTRAN_ENTRY(void, test_cancelled, TEST_CANCELLED,
                   (MPI_Fint * status, MPI_Fint *flag, MPI_Fint *ierr)) {
  MPI_Status local{};
  // The same steps as in count_of, written out because there is no datatype and the answer must
  // become a Fortran LOGICAL. FLAG is not touched if the status is refused.
  int result = MPI_Status_f2c(status, &local);
  if (result == MPI_SUCCESS) {
    int cancelled = 0;
    result = MPI_Test_cancelled(&local, &cancelled);
    *flag = MPIR_Fortran_logical(cancelled);
  }
  *ierr = result;
}

// The two setters work on the caller's status itself (the layouts are one); an ignore marker
// is a single INTEGER and is refused rather than written.
MPIR_FORTRAN_ENTRY(void, status_set_elements, STATUS_SET_ELEMENTS,
                   (MPI_Fint * status, MPI_Fint *datatype, MPI_Fint *count, MPI_Fint *ierr)) {
  MPIR_Binding b("MPI_STATUS_SET_ELEMENTS", kSource);
  // Tested here because the cast below hands the caller's own memory to the C setter. With no copy
  // in between, fields that the setter does not change keep the caller's values.
  if (MPIR_F_status_ignored(status)) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_STATUS_IGNORE>());
    return;
  }
  *ierr = MPI_Status_set_elements(reinterpret_cast<MPI_Status *>(status), *datatype, *count);
}

MPIR_FORTRAN_ENTRY(void, status_set_cancelled, STATUS_SET_CANCELLED,
                   (MPI_Fint * status, MPI_Fint *flag, MPI_Fint *ierr)) {
  MPIR_Binding b("MPI_STATUS_SET_CANCELLED", kSource);
  // As in the setter above, a refused marker returns before the cast, so the caller's memory is
  // not written.
  if (MPIR_F_status_ignored(status)) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_STATUS_IGNORE>());
    return;
  }
  *ierr = MPI_Status_set_cancelled(reinterpret_cast<MPI_Status *>(status), *flag);
}
