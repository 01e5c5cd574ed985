// The entries that hand out, complete or free requests.
#include "mpi/fortran/requests.h"

#include "device/mpid.h"
#include "mpi/core/binding.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/core/handle_table.h"
#include "mpi/fortran/entry.h"
#include "mpi/fortran/status.h"
#include "mpi/fortran/work_array.h"

constexpr char kSource[] = R"(src\fortran\requests)";

int MPIR_Request_to_index(MPI_Request request, MPI_Fint *index) {
  if (request == nullptr) {
    *index = 0;
    return MPI_SUCCESS;
  }
  // 0 marks a request without a number. It can serve as the mark because the table returns 0 only
  // for failure and Fortran's 0 already stands for the null request.
  if (request->fortran_index == 0) {
    const int number = MPIR_FromPointer(request);
    // Nothing is cached and *index is not written, so a later call for the same request asks the
    // table again.
    if (number == 0) return MPIR_ERR_POINTER_EXHAUSTED;
    request->fortran_index = number;
  }
  *index = request->fortran_index;
  return MPI_SUCCESS;
}

MPI_Request MPIR_Request_from_index(MPI_Fint index) {
  return static_cast<MPI_Request>(MPIR_ToPointer(index));
}

namespace {

// The result of a call, unless it succeeded and the request number could not be given.
int with_index(int result, MPI_Request request, MPI_Fint *index) {
  // The number is stored before the result is looked at, so the Fortran variable follows the
  // request even after a failed call. The call's own error then wins over an exhausted table.
  const int given = MPIR_Request_to_index(request, index);
  return result == MPI_SUCCESS ? given : result;
}

using Starter = int(void *, int, MPI_Datatype, int, int, MPI_Comm, MPI_Request *);

// Shared body of the ten entries that create a request, nonblocking and persistent alike; it works
// because their C routines all have the Starter signature.
void start(Starter *routine, void *buf, const MPI_Fint *count, const MPI_Fint *datatype,
           const MPI_Fint *peer, const MPI_Fint *tag, const MPI_Fint *comm, MPI_Fint *request,
           MPI_Fint *ierr) {
  MPI_Request local = nullptr;
  // The call has a statement of its own because local must be read only after the routine has
  // filled it in. If it fails and leaves local null, REQUEST becomes 0.
  const int result = routine(buf, *count, *datatype, *peer, *tag, *comm, &local);
  *ierr = with_index(result, local, request);
}

// The requests of a Fortran array as C requests, kept twice: the call's array and the
// pointers before the call, so that exactly the variables of the requests it freed or
// replaced are written back.
struct RequestArray {
  // The array handed to the C routine, which may set its elements to null or to other requests.
  MPIR_F_work<MPI_Request> c;
  // Never passed to a C routine. After the call its pointers may refer to freed requests, so they
  // may be compared but not dereferenced.
  MPIR_F_work<MPI_Request> before;
  int count;
  // Callers deal with a count below 1 beforehand, so n is positive here.
  RequestArray(const MPI_Fint *f, int n) : c(n), before(n), count(n) {
    // If either allocation failed nothing is converted, so a caller must ask ok() before it uses
    // the arrays or calls write_back.
    if (!ok()) return;
    for (int i = 0; i < n; ++i) c.data()[i] = before.data()[i] = MPIR_Request_from_index(f[i]);
  }
  bool ok() const { return c.ok() && before.ok(); }
  int write_back(MPI_Fint *f, int result) {
    // With numbers {7, 0, 9}, if the call sets only the first request to null, f becomes {0, 0,
    // 9}; the other two compare equal and are not written. An error does not stop the loop: the
    // first one is kept in result while the remaining variables are still updated.
    for (int i = 0; i < count; ++i)
      if (c.data()[i] != before.data()[i]) result = with_index(result, c.data()[i], &f[i]);
    return result;
  }
};

int out_of_memory(const char *routine) {
  MPIR_Binding b(routine, kSource);
  return b.raise(b.message<MPI_ERR_INTERN, MPIR_KIND_EXHAUSTED>());
}

}  // namespace

// Each line below defines one complete entry with both of its names. A routine whose signature
// differs from Starter does not compile here.
#define MPIR_F_START_ENTRY(lower, upper, routine)                                          \
  MPIR_FORTRAN_ENTRY(void, lower, upper,                                                   \
                     (void *buf, MPI_Fint *count, MPI_Fint *datatype, MPI_Fint *peer,      \
                      MPI_Fint *tag, MPI_Fint *comm, MPI_Fint *request, MPI_Fint *ierr)) { \
    start(routine, buf, count, datatype, peer, tag, comm, request, ierr);                  \
  }
MPIR_F_START_ENTRY(isend, ISEND, MPI_Isend)
MPIR_F_START_ENTRY(irsend, IRSEND, MPI_Irsend)
MPIR_F_START_ENTRY(issend, ISSEND, MPI_Issend)
MPIR_F_START_ENTRY(ibsend, IBSEND, MPI_Ibsend)
MPIR_F_START_ENTRY(irecv, IRECV, MPI_Irecv)
MPIR_F_START_ENTRY(send_init, SEND_INIT, MPI_Send_init)
MPIR_F_START_ENTRY(bsend_init, BSEND_INIT, MPI_Bsend_init)
MPIR_F_START_ENTRY(ssend_init, SSEND_INIT, MPI_Ssend_init)
MPIR_F_START_ENTRY(rsend_init, RSEND_INIT, MPI_Rsend_init)
MPIR_F_START_ENTRY(recv_init, RECV_INIT, MPI_Recv_init)

MPIR_FORTRAN_ENTRY(void, start, START, (MPI_Fint * request, MPI_Fint *ierr)) {
  MPI_Request c = MPIR_Request_from_index(*request);
  const int result = MPI_Start(&c);  // before c is read: argument order is unspecified
  *ierr = with_index(result, c, request);
}

MPIR_FORTRAN_ENTRY(void, startall, STARTALL,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *ierr)) {
  // A count below 1 must not size the work arrays. It goes to the C routine with a null array, so
  // that routine decides what zero and negative counts mean.
  if (*count < 1) {
    *ierr = MPI_Startall(*count, nullptr);
    return;
  }
  RequestArray array(requests, *count);
  if (!array.ok()) {
    *ierr = out_of_memory("MPI_STARTALL");
    return;
  }
  *ierr = array.write_back(requests, MPI_Startall(*count, array.c.data()));
}

MPIR_FORTRAN_ENTRY(void, buffer_detach, BUFFER_DETACH,
                   (void *buffer, MPI_Fint *size, MPI_Fint *ierr)) {
  // MPI_Buffer_detach writes the detached address into this local, where it is dropped; Fortran
  // receives only the size.
  void *address = buffer;
  int local = 0;
  *ierr = MPI_Buffer_detach(&address, &local);
  *size = local;
}

MPIR_FORTRAN_ENTRY(void, cancel, CANCEL, (MPI_Fint * request, MPI_Fint *ierr)) {
  // Cancelling does not release the request, which must still be completed or freed, so its number
  // stays in REQUEST and nothing is written back.
  MPI_Request c = MPIR_Request_from_index(*request);
  *ierr = MPI_Cancel(&c);
}

MPIR_FORTRAN_ENTRY(void, request_free, REQUEST_FREE, (MPI_Fint * request, MPI_Fint *ierr)) {
  MPI_Request c = MPIR_Request_from_index(*request);
  const int result = MPI_Request_free(&c);  // before c is read: argument order is unspecified
  *ierr = with_index(result, c, request);
}

MPIR_FORTRAN_ENTRY(void, wait, WAIT, (MPI_Fint * request, MPI_Fint *status, MPI_Fint *ierr)) {
  MPI_Request c = MPIR_Request_from_index(*request);
  // A local status is used because the caller's may be an ignore marker, which the store step
  // recognises. It is stored after a failure too, as zeros if the call left it alone.
  MPI_Status local{};
  const int result = MPI_Wait(&c, &local);
  MPIR_F_store_statuses(&local, status, 1);
  *ierr = with_index(result, c, request);
}

MPIR_FORTRAN_ENTRY(void, test, TEST,
                   (MPI_Fint * request, MPI_Fint *flag, MPI_Fint *status, MPI_Fint *ierr)) {
  MPI_Request c = MPIR_Request_from_index(*request);
  MPI_Status local{};
  int done = 0;
  const int result = MPI_Test(&c, &done, &local);
  *flag = MPIR_Fortran_logical(done);
  // While the request is unfinished the caller's STATUS keeps its old contents.
  if (done) MPIR_F_store_statuses(&local, status, 1);
  *ierr = with_index(result, c, request);
}

namespace {

using AllRoutine = int(int, MPI_Request *, int *, MPI_Status *);

// MPI_WAITALL and MPI_TESTALL: every status once all requests are done.
void all(AllRoutine *routine, const char *name, const MPI_Fint *count, MPI_Fint *requests,
         MPI_Fint *flag, MPI_Fint *statuses, MPI_Fint *ierr) {
  int done = 0;
  if (*count < 1) {
    *ierr = routine(*count, nullptr, &done, nullptr);
    // flag is null for MPI_WAITALL, which has no FLAG argument.
    if (flag != nullptr) *flag = MPIR_Fortran_logical(done);
    return;
  }
  RequestArray array(requests, *count);
  MPIR_F_work<MPI_Status> local(*count);
  if (!array.ok() || !local.ok()) {
    *ierr = out_of_memory(name);
    return;
  }
  const int result = routine(*count, array.c.data(), &done, local.data());
  if (flag != nullptr) *flag = MPIR_Fortran_logical(done);
  // For MPI_WAITALL done is 1 even when the call fails, so the error codes of the single requests
  // still reach the caller. MPI_TESTALL stores nothing until all requests are done.
  if (done) MPIR_F_store_statuses(local.data(), statuses, *count);
  *ierr = array.write_back(requests, result);
}

// Gives MPI_Waitall the AllRoutine signature; done is set before the call so that it holds
// whatever the result.
int waitall(int count, MPI_Request *requests, int *done, MPI_Status *statuses) {
  *done = 1;
  return MPI_Waitall(count, requests, statuses);
}

}  // namespace

MPIR_FORTRAN_ENTRY(void, waitall, WAITALL,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *statuses, MPI_Fint *ierr)) {
  all(waitall, "MPI_WAITALL", count, requests, nullptr, statuses, ierr);
}

MPIR_FORTRAN_ENTRY(void, testall, TESTALL,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *flag, MPI_Fint *statuses,
                    MPI_Fint *ierr)) {
  all(MPI_Testall, "MPI_TESTALL", count, requests, flag, statuses, ierr);
}

namespace {

using AnyRoutine = int(int, MPI_Request *, int *, int *, MPI_Status *);

// MPI_WAITANY and MPI_TESTANY: the freed request is written back whatever the result, so
// that no stale number survives a failing call.
void any(AnyRoutine *routine, const char *name, const MPI_Fint *count, MPI_Fint *requests,
         MPI_Fint *index, MPI_Fint *flag, MPI_Fint *status, MPI_Fint *ierr) {
  // The last step turns the C index, counted from 0, into a Fortran one counted from 1, so 2
  // becomes 3. A negative value passes unshifted.
  int c_index = MPI_UNDEFINED;
  int done = 0;
  MPI_Status local{};
  int result;
  if (*count < 1) {
    result = routine(*count, nullptr, &c_index, &done, &local);
  } else {
    RequestArray array(requests, *count);
    if (!array.ok()) {
      *ierr = out_of_memory(name);
      return;
    }
    // The call is an argument of write_back, so it has finished before write_back's body compares
    // the arrays.
    result = array.write_back(requests, routine(*count, array.c.data(), &c_index, &done, &local));
  }
  if (flag != nullptr) *flag = MPIR_Fortran_logical(done);
  // Stored without looking at done, unlike in MPI_TEST: when MPI_TESTANY completes nothing, STATUS
  // is overwritten all the same.
  MPIR_F_store_statuses(&local, status, 1);
  *index = c_index >= 0 ? c_index + 1 : c_index;
  *ierr = result;
}

// Gives MPI_Waitany the AnyRoutine signature. done only feeds FLAG, which MPI_WAITANY does not
// have.
int waitany(int count, MPI_Request *requests, int *index, int *done, MPI_Status *status) {
  *done = 1;
  return MPI_Waitany(count, requests, index, status);
}

using SomeRoutine = int(int, MPI_Request *, int *, int *, MPI_Status *);

void some(SomeRoutine *routine, const char *name, const MPI_Fint *count, MPI_Fint *requests,
          MPI_Fint *outcount, MPI_Fint *indices, MPI_Fint *statuses, MPI_Fint *ierr) {
  int c_outcount = 0;
  if (*count < 1) {
    *ierr = routine(*count, nullptr, &c_outcount, nullptr, nullptr);
    *outcount = c_outcount;
    return;
  }
  RequestArray array(requests, *count);
  MPIR_F_work<int> c_indices(*count);
  MPIR_F_work<MPI_Status> local(*count);
  if (!array.ok() || !c_indices.ok() || !local.ok()) {
    *ierr = out_of_memory(name);
    return;
  }
  int result = routine(*count, array.c.data(), &c_outcount, c_indices.data(), local.data());
  // Done whatever the result, since some requests may have completed although the call reports an
  // error.
  result = array.write_back(requests, result);
  *outcount = c_outcount;
  // MPI_UNDEFINED means that no request in the array was active; then, as with 0, INDICES and
  // STATUSES are left alone.
  if (c_outcount != MPI_UNDEFINED && c_outcount > 0) {
    // C positions {0, 3} become Fortran positions {1, 4}. Only the first OUTCOUNT elements are
    // written, and STATUSES is filled in the same order.
    for (int i = 0; i < c_outcount; ++i) indices[i] = c_indices.data()[i] + 1;
    MPIR_F_store_statuses(local.data(), statuses, c_outcount);
  }
  *ierr = result;
}

}  // namespace

MPIR_FORTRAN_ENTRY(void, waitany, WAITANY,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *index, MPI_Fint *status,
                    MPI_Fint *ierr)) {
  any(waitany, "MPI_WAITANY", count, requests, index, nullptr, status, ierr);
}

MPIR_FORTRAN_ENTRY(void, testany, TESTANY,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *index, MPI_Fint *flag,
                    MPI_Fint *status, MPI_Fint *ierr)) {
  any(MPI_Testany, "MPI_TESTANY", count, requests, index, flag, status, ierr);
}

MPIR_FORTRAN_ENTRY(void, waitsome, WAITSOME,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *outcount, MPI_Fint *indices,
                    MPI_Fint *statuses, MPI_Fint *ierr)) {
  // No adapter is needed as for MPI_WAITANY: the outcount itself says whether anything completed,
  // so both C routines share one signature without a flag.
  some(MPI_Waitsome, "MPI_WAITSOME", count, requests, outcount, indices, statuses, ierr);
}

MPIR_FORTRAN_ENTRY(void, testsome, TESTSOME,
                   (MPI_Fint * count, MPI_Fint *requests, MPI_Fint *outcount, MPI_Fint *indices,
                    MPI_Fint *statuses, MPI_Fint *ierr)) {
  some(MPI_Testsome, "MPI_TESTSOME", count, requests, outcount, indices, statuses, ierr);
}
