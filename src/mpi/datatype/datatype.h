// The MPI layer's side of the datatype record (device/datatype_record.h): handle conversion,
// commit, reference counting and the queries.
#pragma once

#include "device/mpid.h"
#include "mpi.h"

struct MPID_SBHeader;

// Pool of the derived records (the predefined ones are static); made by the start-up.
extern MPID_SBHeader *MPIR_Datatype_pool;
// The record of MPI_PACKED, with which buffered sends send their packed blocks.
extern MPIR_Datatype *MPIR_Packed_type;

// Converts a handle for a routine: 0 with the record in *type, or the code to raise
// (MPIR_ERR_TYPE_NULL for a handle with no record, the bit-pattern message of MPIR_KIND_TYPE_COOKIE
// under `routine` for a record that is not a datatype). Raising is the caller's, so that the report
// carries its source position.
int MPIR_Type_lookup(MPI_Datatype handle, const char *routine, MPIR_Datatype **type);
// The same in two steps, for routines that convert their handles before they check any: the
// check of what MPIR_ToPointer gave for a handle.
int MPIR_Type_check(void *record, const char *routine, MPIR_Datatype **type);

// Commits a record (MPI_Type_commit after its checks): a struct whose blocks lie back to back
// without gaps becomes contiguous.
void MPIR_Type_commit(MPIR_Datatype *type);

// Reference counting.
MPIR_Datatype *MPIR_Type_addref(MPIR_Datatype *type);
void MPIR_Type_mark_permanent(MPIR_Datatype *type);
// Drops one reference of *type; the record dies with its last reference (a predefined one
// only once the library is finalizing). A released derived record nulls *type. Returns 0 or
// the code it raised.
int MPIR_Type_release(MPIR_Datatype **type);
// Frees the arrays of a struct record and releases its components.
int MPIR_Type_destroy_struct(MPIR_Datatype *type);

void MPIR_Type_get_bounds(const MPIR_Datatype *type, MPI_Aint *lb, MPI_Aint *ub);
