// The datatype record: how the elements of a message lie in memory. The MPI layer's
// constructors build it; the device reads it to move data and walks it to pack and unpack,
// and the reduction operators switch on its kind. The record belongs to the device so that
// the device never reads a header of the layer above it.
#pragma once

#include "mpi.h"

constexpr unsigned MPIR_DATATYPE_COOKIE = 0xea31beaf;

enum MPIR_DatatypeKind : int {
  MPIR_KIND_INT = 0,
  MPIR_KIND_FLOAT = 1,
  MPIR_KIND_DOUBLE = 2,
  MPIR_KIND_COMPLEX = 3,
  MPIR_KIND_LONG = 4,
  MPIR_KIND_SHORT = 5,
  MPIR_KIND_CHAR = 6,
  MPIR_KIND_BYTE = 7,
  MPIR_KIND_UNSIGNED_CHAR = 8,
  MPIR_KIND_UNSIGNED_SHORT = 9,
  MPIR_KIND_UNSIGNED_LONG = 10,
  MPIR_KIND_UNSIGNED = 11,
  MPIR_KIND_CONTIG = 12,  // kinds 12 to 17 are derived
  MPIR_KIND_VECTOR = 13,  // never built: vectors are hvectors
  MPIR_KIND_HVECTOR = 14,
  MPIR_KIND_INDEXED = 15,  // never built: indexed types are hindexed
  MPIR_KIND_HINDEXED = 16,
  MPIR_KIND_STRUCT = 17,
  MPIR_KIND_DOUBLE_COMPLEX = 18,
  MPIR_KIND_PACKED = 19,
  MPIR_KIND_UB = 20,
  MPIR_KIND_LB = 21,
  MPIR_KIND_LONG_DOUBLE = 22,
  MPIR_KIND_LONG_LONG = 23,
  MPIR_KIND_LOGICAL = 24,          // Fortran LOGICAL
  MPIR_KIND_FORTRAN_INTEGER = 25,  // Fortran INTEGER of a size other than 4
};

// Bounds, extents, strides and displacements are MPI_Aint byte counts; `size` and `elements`
// are ints, so a constructor refuses a type whose size does not fit one.
struct MPIR_Datatype {
  MPIR_DatatypeKind kind;
  unsigned int cookie;  // MPIR_DATATYPE_COOKIE while valid; +1 when the record is released
  int committed;        // MPI_Type_commit ran (predefined types are committed at set-up)
  int is_contig;        // one element is one run of `size` bytes at the buffer address
  int basic;            // a predefined basic type (not 12 to 17), its own old type
  int permanent;        // one of the 33 predefined types
  MPI_Aint ub;          // bounds relative to the buffer address
  MPI_Aint lb;
  int has_ub;         // ub comes from an MPI_UB marker, here or in a component
  int has_lb;         // lb comes from an MPI_LB marker, here or in a component
  MPI_Aint extent;    // ub - lb
  int size;           // data bytes of one element (markers add 0)
  int elements;       // basic elements in one element
  int ref_count;      // the handle, each record naming this one, each other holder
  int align;          // alignment in bytes
  int count;          // contiguous and hvector: replication; hindexed and struct: blocks
  MPI_Aint stride;    // hvector: bytes; basic: the size; contiguous: 1
  MPI_Aint *indices;  // hindexed and struct: `count` byte displacements (new[], owned)
  int blocklen;       // hvector: elements of the old type per block; basic, contiguous: 1
  int *blocklens;     // hindexed and struct: `count` block lengths (new[], owned)
  // Contiguous, hvector, hindexed: the component, one reference held. A basic record points
  // to itself; a struct that MPI_Type_commit found contiguous has none, and marks with that a
  // unit that must not be flattened.
  MPIR_Datatype *old_type;
  MPIR_Datatype **old_types;  // struct: `count` components (new[], owned), a reference each
  int self;                   // this record's handle
};
