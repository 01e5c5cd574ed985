// The steps every collective binding takes, each binding in its own order:
//   1. the communicator, converted and checked; a failure is raised at once on MPI_COMM_WORLD;
//   2. datatypes, converted and then checked; a failure is raised at once on the communicator;
//   3. argument checks, which all run: each failing one replaces the pending code, and the
//      last one is raised;
//   4. the binding's own early returns;
//   5. the dispatch to the communicator's collective table with its use-return flag set, so
//      that a failure inside is reported once, here, under the binding's name.
#pragma once

#include "mpi.h"
#include "mpi/comm/coll_table.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/errhandler.h"

struct MPIR_Datatype;

// A step's `line` is where its report says it was raised: by default the line of the call,
// which GCC and clang both give through __builtin_LINE.
class MPIR_Coll_binding {
 public:
  // `file` is the binding's source name as its reports give it.
  MPIR_Coll_binding(const char *routine, const char *file, int line = __builtin_LINE())
      : routine_(routine), file_(file), line_(line) {}

  const char *routine() const { return routine_; }
  MPIR_Communicator *comm() const { return comm_; }
  // The code of the failure the binding has raised.
  int code() const { return code_; }

  // Step 1. False when the handle names no communicator.
  bool check_comm(MPI_Comm handle, int line = __builtin_LINE());

  // Step 2: what a datatype handle names, unchecked; then its check. False when the check
  // failed.
  static void *convert(MPI_Datatype handle);
  bool check_type(void *converted, MPIR_Datatype **type, int line = __builtin_LINE());
  // Both parts at once, for the bindings that convert a datatype just before its check.
  bool check_type_now(MPI_Datatype handle, MPIR_Datatype **type, int line = __builtin_LINE()) {
    return check_type(convert(handle), type, line);
  }

  // Step 3: a failed argument check; its code replaces any pending one.
  void fail(int code) { pending_ = code; }
  // The check of a count argument: class MPI_ERR_COUNT with the count when it is negative.
  void check_count(int count);
  // Raises the pending code if there is one; true when it did.
  bool raise_pending(int line = __builtin_LINE());
  // Raises a code at once on the communicator.
  int raise(int code, int line = __builtin_LINE());

  // Step 5: calls the slot with the arguments and the communicator, then reports a failure.
  template <typename Routine, typename... Args>
  int dispatch(Routine MPIR_Coll_table::*slot, Args... args) {
    int result;
    {
      MPIR_UseReturnGuard use_return(comm_);
      result = (comm_->coll_table->*slot)(args..., comm_);
    }
    return result == MPI_SUCCESS ? MPI_SUCCESS : report(result);
  }

 private:
  int report(int code);

  const char *routine_;
  const char *file_;
  int line_;
  MPIR_Communicator *comm_ = nullptr;
  int pending_ = MPI_SUCCESS;
  int code_ = MPI_SUCCESS;
};
