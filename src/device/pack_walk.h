// The walks between a datatype's layout in memory and the packed stream: the raw bytes of
// every basic element in type-map order, nothing in between. The packed length of count
// elements is count x size. The walks only read the records, allocate nothing and raise
// nothing: they return 0, MPI_ERR_BUFFER (no room, or a null address with bytes to move) or
// MPI_ERR_TYPE (a record of a kind that cannot be walked).
//
// Addresses are carried as integers: a layout's displacements may be absolute (a buffer at
// MPI_BOTTOM), and counting elements walks from no buffer at all, so no pointer is ever
// formed from an offset except the one a copy reads or writes. Counts and byte totals are
// 64-bit; a count or block length below 1 moves nothing.
#pragma once

#include <cstdint>

#include "device/datatype_record.h"

// The unpack walk's call at each basic leaf, in place of the copy: n elements of `type`
// (element size s) from `source` to `destination` with `available` packed bytes left. Sets the
// bytes it produced and consumed; returns 0 or a code that ends the walk.
using MPIR_Unpack_leaf = int (*)(std::uintptr_t source, MPI_Aint n, const MPIR_Datatype *type,
                                 int s, std::uintptr_t destination, MPI_Aint available,
                                 MPI_Aint *produced, MPI_Aint *consumed, void *arg);

// Packs count elements at source into destination, at most room bytes. *written is the bytes
// of this call, also added to *position. A part that does not fit is not written; what was
// written before it stays, and counts.
int MPIR_Pack_walk(const void *source, MPI_Aint count, MPI_Aint room, const MPIR_Datatype *type,
                   void *destination, MPI_Aint *written, MPI_Aint *position);

// Unpacks count elements from the packed source into the layout at destination, as far as
// the available bytes go (the last element may be partial). *produced is the bytes this call
// placed; they are added to *consumed. With a callback, basic leaves call it instead.
int MPIR_Unpack_walk(const void *source, MPI_Aint count, const MPIR_Datatype *type,
                     MPIR_Unpack_leaf callback, void *arg, void *destination, MPI_Aint available,
                     MPI_Aint *consumed, MPI_Aint *produced);

// MPIR_Unpack_walk without a callback, both outputs cleared first.
int MPIR_Unpack_buffer(const void *source, MPI_Aint available, MPI_Aint count,
                       const MPIR_Datatype *type, void *destination, MPI_Aint *produced,
                       MPI_Aint *consumed);

// The leaf callback of MPI_Get_elements: counts the whole basic elements the available bytes
// hold into *(MPI_Aint *)arg; markers count nothing. Touches no memory.
int MPIR_Count_elements_cb(std::uintptr_t source, MPI_Aint n, const MPIR_Datatype *type, int s,
                           std::uintptr_t destination, MPI_Aint available, MPI_Aint *produced,
                           MPI_Aint *consumed, void *arg);

// True for an hvector whose blocks are runs of bytes: the gather and scatter below apply.
bool MPIR_Vector_is_blocked(const MPIR_Datatype *vector);
// Copy count whole elements of a blocked hvector between its layout and the packed stream.
void MPIR_Vector_gather(const void *source, MPI_Aint count, const MPIR_Datatype *vector,
                        void *destination);
void MPIR_Vector_scatter(const void *source, MPI_Aint count, const MPIR_Datatype *vector,
                         void *destination);

// Copies count elements between two buffers of the same layout, only the bytes the data
// occupies (the gaps of the destination stay as they were). Returns 0 or MPI_ERR_TYPE.
int MPIR_Copy_walk(void *to, const void *from, MPI_Aint count, const MPIR_Datatype *type);
