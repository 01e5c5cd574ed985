// Reduction operations: the record behind an MPI_Op handle, the twelve predefined operations
// at handles 100 to 111, and the word in which their functions report an unsupported datatype.
#pragma once

#include "mpi.h"

constexpr unsigned MPIR_OP_COOKIE = 0xca01beaf;

struct MPIR_Datatype;

// Combines count elements of in with those of own into out: out ends as the function leaves
// inout when inout held own, and neither in nor own is written. out may be own but must not
// overlap in otherwise. False, with nothing written and nothing raised, for a datatype the
// operation does not combine.
using MPIR_Combine_into = bool(const void *in, const void *own, void *out, int count,
                               const MPIR_Datatype &type);

struct MPIR_Op_record {
  MPI_User_function *function;  // combines invec into inoutvec
  unsigned int cookie;          // MPIR_OP_COOKIE while valid; +1 when the record is freed
  int commute;                  // non-zero: commutative (kept as the creator passed it)
  int permanent;                // 1 for the predefined operations
  // The predefined operations' three-buffer form, which spares a reduction its copy of the
  // own contribution; null for the operations of MPI_Op_create.
  MPIR_Combine_into *combine_into;
};

// MPIR_ERR_OP_NOT_DEFINED once a predefined function met a datatype it does not combine. Reduce and
// scan clear it before combining and report it at the end.
extern int MPIR_Op_error;

// The record a handle names if it is a live operation; null otherwise (no record, a freed
// operation, or a record of another kind).
MPIR_Op_record *MPIR_Op_of(MPI_Op op);

// Makes a record at a fixed handle; returns 0, or the code raised when memory runs out.
int MPIR_Op_make_predefined(MPI_User_function *function, int commute, int permanent, int handle,
                            MPIR_Combine_into *combine_into = nullptr);

// The start-up's step: MPI_MAX to MPI_BXOR (100 to 109), then MPI_MAXLOC (111), then MPI_MINLOC
// (110), each commutative and permanent. Returns 0, or the first code raised.
int MPIR_Op_init_predefined();

// MPI_Finalize's step, in the same order, with the init state already 2 so that the permanent
// records let themselves be freed. Returns 0, or the first code raised.
int MPIR_Op_free_predefined();

// The functions of the predefined operations (MPIR_Op_max to MPIR_Op_minloc).
extern "C" {
#define MPIR_PREDEFINED_OP(handle, function, combination) MPI_User_function function;
#include "mpi/coll/predefined_ops.def"
}

// Their three-buffer forms (MPIR_Op_max_into to MPIR_Op_minloc_into).
#define MPIR_PREDEFINED_OP(handle, function, combination) MPIR_Combine_into function##_into;
#include "mpi/coll/predefined_ops.def"
