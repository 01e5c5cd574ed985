// The way into and out of every binding, read as a recipe:
//   MPIR_Binding b("MPI_BCAST", R"(src\coll\bcast)");        // routine and reported source
//   if (!b.check_comm(comm) || !b.check(MPIR_Type_lookup(...))) return b.code();
//   b.check_count(count);                                   // pending checks...
//   if (b.raise_pending()) return b.code();                 // ...the last failing one raised
//   return b.finish(call(...));
// A failure is raised on the communicator once it has passed its check, on MPI_COMM_WORLD
// before; each report carries the line of the step that raised it. A family adds its own
// named checks over these in its own folder.
#pragma once

#include "mpi.h"
#include "mpi/core/communicator_record.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_catalogue.h"

class MPIR_Binding {
 public:
  // `source` is the name of the binding's source as its reports give it.
  MPIR_Binding(const char *routine, const char *source) : routine_(routine), source_(source) {}

  const char *routine() const { return routine_; }
  const char *source() const { return source_; }
  // The communicator record, once the communicator has passed.
  MPIR_Communicator *comm() const { return comm_; }
  // The code of the failure the binding raised last.
  int code() const { return code_; }

  // The communicator argument; false when the handle names none (raised on MPI_COMM_WORLD).
  bool check_comm(MPI_Comm handle, int line = __builtin_LINE());
  // A communicator record found otherwise (checked by the caller, or a request's): what
  // fails from now on is raised on it.
  void set_comm(MPIR_Communicator *comm) { comm_ = comm; }
  // A check that another routine made: true for 0, else its code is raised at once.
  bool check(int code, int line = __builtin_LINE()) {
    if (code == MPI_SUCCESS) return true;
    raise(code, line);
    return false;
  }

  // Pending checks all run: each failing one replaces the pending code (its message already in
  // the ring, so that earlier ones keep their slots).
  void fail(int code) { pending_ = code; }
  // A count argument: MPI_ERR_COUNT with the count when it is negative.
  void check_count(int count) {
    if (count < 0) fail(message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(count));
  }
  // Raises the pending code if there is one; true when it did.
  bool raise_pending(int line = __builtin_LINE()) {
    if (pending_ == MPI_SUCCESS) return false;
    raise(pending_, line);
    return true;
  }

  // The catalogue message of (Class, Kind) under the routine's name, for raise or fail.
  template <int Class, MPIR_ErrKindId Kind, typename... Values>
  int message(Values... values) const {
    return MPIR_Err_setmsg<Class, Kind>(routine_, values...);
  }

  // The failure exit: raises a code at once and returns what the handler left of it.
  int raise(int code, int line = __builtin_LINE()) { return raise_on(comm_, code, line); }
  // For the failures a routine reports on MPI_COMM_WORLD after its communicator has passed.
  int raise_on_world(int code, int line = __builtin_LINE()) {
    return raise_on(nullptr, code, line);
  }
  // The finish: a success passes, a failure is raised.
  int finish(int code, int line = __builtin_LINE()) {
    return code == MPI_SUCCESS ? MPI_SUCCESS : raise(code, line);
  }

  // Runs an inner call with the use-return flag set on the communicator the binding raises on:
  // what fails inside comes back as a code, for finish to report once, under this binding's
  // name.
  template <typename Call>
  int inner(Call &&call) const {
    MPIR_UseReturnGuard use_return(comm_ != nullptr ? comm_ : MPIR_COMM_WORLD);
    return call();
  }

 private:
  int raise_on(MPIR_Communicator *comm, int code, int line) {
    code_ = MPIR_Error(comm, code, routine_, source_, line);
    return code_;
  }

  const char *routine_;
  const char *source_;
  MPIR_Communicator *comm_ = nullptr;
  int pending_ = MPI_SUCCESS;
  int code_ = MPI_SUCCESS;
};
