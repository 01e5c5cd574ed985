// Set-up and release of the predefined datatypes. Each has a static record of its own, found
// by its handle; the pair types are built by the constructors and moved into theirs.
#include "mpi/datatype/predefined.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr int kPoolChunk = 100;

MPIR_Datatype records[MPIR_PREDEFINED_TYPES + 1];

// Handles in the fixed order in which MPI_Finalize releases them. The references that the pair
// types hold keep each component alive until its last holder goes, so every record dies
// exactly once, with its last reference.
// clang-format off
constexpr int kReleaseOrder[] = {
    MPI_INT, MPI_INTEGER, MPI_DOUBLE, MPI_LOGICAL, MPI_FLOAT, MPI_COMPLEX, MPI_REAL, MPI_2REAL,
    MPI_DOUBLE_PRECISION, MPI_DOUBLE_COMPLEX, MPI_2DOUBLE_PRECISION, MPI_LONG, MPI_SHORT,
    MPI_CHAR, MPI_BYTE, MPI_UNSIGNED_CHAR, MPI_UNSIGNED_SHORT, MPI_UNSIGNED_LONG, MPI_UNSIGNED,
    MPI_PACKED, MPI_UB, MPI_LB, MPI_LONG_DOUBLE, MPI_2COMPLEX, MPI_2DOUBLE_COMPLEX, MPI_2INT,
    MPI_2INTEGER, MPI_FLOAT_INT, MPI_DOUBLE_INT, MPI_LONG_INT, MPI_SHORT_INT,
    MPI_LONG_DOUBLE_INT, MPI_LONG_LONG_INT};
// clang-format on
static_assert(std::size(kReleaseOrder) == MPIR_PREDEFINED_TYPES);

// A fresh permanent record at its handle; the caller fills in its shape.
MPIR_Datatype *new_permanent(int handle, MPIR_DatatypeKind kind) {
  MPIR_Datatype *type = &records[handle];
  *type = MPIR_Datatype{};
  type->kind = kind;
  type->cookie = MPIR_DATATYPE_COOKIE;
  type->permanent = 1;
  type->ref_count = 1;
  type->self = handle;
  return type;
}

// Registers a finished record at its handle and commits it.
void publish(MPIR_Datatype *type) {
  MPIR_RegPointerIdx(type->self, type);
  MPIR_Type_commit(type);
}

MPIR_Datatype *MPIR_Setup_base_datatype(int handle, MPIR_DatatypeKind kind, int size) {
  MPIR_Datatype *type = new_permanent(handle, kind);
  type->committed = 1;
  type->is_contig = 1;
  type->basic = 1;
  type->ub = type->extent = type->stride = size;
  type->size = type->align = size;
  type->elements = type->count = type->blocklen = 1;
  type->old_type = type;
  MPIR_RegPointerIdx(handle, type);
  return type;
}

void MPIR_Setup_marker(int handle, MPIR_DatatypeKind kind) {
  MPIR_Datatype *type = MPIR_Setup_base_datatype(handle, kind, 0);
  type->align = 1;
  type->elements = 0;
  type->count = 0;
}

// Moves a type built in the pool into the static record of its fixed handle, arrays and
// component references included, and commits it there.
void MPIR_Type_permanent(MPI_Datatype temporary, int handle) {
  auto *built = static_cast<MPIR_Datatype *>(MPIR_ToPointer(temporary));
  MPIR_Datatype *type = &records[handle];
  *type = *built;
  MPIR_RmPointer(temporary);
  MPID_SBfree(MPIR_Datatype_pool, built);
  MPIR_Type_mark_permanent(type);
  type->self = handle;
  publish(type);
}

int MPIR_Setup_contig_pair(int count, int base_handle, int handle) {
  MPI_Datatype temporary;
  if (const int code = MPIR_Type_contiguous(count, &records[base_handle], &temporary)) return code;
  MPIR_Type_permanent(temporary, handle);
  return 0;
}

// {value at 0, MPI_INT at int_offset}, one element each. No marker: the struct's padding to
// its alignment makes the extent the C struct's size, a natural bound, so a type built over a
// pair lays it out as the compiler lays out a struct holding one.
int MPIR_Setup_struct_pair(int handle, int value_handle, MPI_Aint int_offset) {
  int lengths[] = {1, 1};
  MPI_Aint at[] = {0, int_offset};
  const MPI_Datatype types[] = {value_handle, MPI_INT};
  MPI_Datatype temporary;
  if (const int code = MPIR_Type_struct(2, lengths, at, types, "MPI_TYPE_STRUCT", &temporary))
    return code;
  MPIR_Type_permanent(temporary, handle);
  return 0;
}

// Converts the handle and drops the handle's reference (a struct is not basic: its components
// are released with it).
int MPIR_Type_free_predefined(int handle) {
  auto *type = static_cast<MPIR_Datatype *>(MPIR_ToPointer(handle));
  if (type != nullptr && type->kind == MPIR_KIND_STRUCT) type->basic = 0;
  return MPIR_Type_release(&type);
}

}  // namespace

const char *MPIR_Predefined_type_name(int handle) {
  static constexpr struct {
    int handle;
    const char *name;
  } kNames[] = {
#define MPIR_BASIC(name, kind, ctype) {name, #name},
#define MPIR_FORTRAN_BASIC(name, kind, size, alignment) {name, #name},
#define MPIR_MARKER(name, kind) {name, #name},
#define MPIR_STRUCT_PAIR(name, value, ctype) {name, #name},
#define MPIR_CONTIG_PAIR(name, base) {name, #name},
#include "mpi/datatype/predefined.def"
  };
  for (const auto &entry : kNames)
    if (entry.handle == handle) return entry.name;
  return nullptr;
}

int MPIR_Datatype_init_predefined(void (*probe)()) {
  MPIR_Datatype_pool = MPID_SBinit(sizeof(MPIR_Datatype), kPoolChunk, kPoolChunk);
  if (MPIR_Datatype_pool == nullptr) return MPIR_ERR_EXHAUSTED;

  probe();
  const int F = MPIR_Fortran_int_size;
  const int D = MPIR_Fortran_double_size;
  if (F != 4) std::fputs("WARNING: Fortran integers are different in size from C ints\n", stderr);

  // Handle order builds every component before the pairs that name it.
  int code = 0;
#define MPIR_BASIC(name, kind, ctype) MPIR_Setup_base_datatype(name, kind, sizeof(ctype));
#define MPIR_FORTRAN_BASIC(name, kind, size, alignment) \
  MPIR_Setup_base_datatype(name, kind, size)->align = alignment;
#define MPIR_MARKER(name, kind) MPIR_Setup_marker(name, kind);
#define MPIR_STRUCT_PAIR(name, value, ctype) \
  if (code == 0) code = MPIR_Setup_struct_pair(name, value, offsetof(MPIR_ValueInt<ctype>, index));
#define MPIR_CONTIG_PAIR(name, base) \
  if (code == 0) code = MPIR_Setup_contig_pair(2, base, name);
#include "mpi/datatype/predefined.def"

  MPIR_Packed_type = &records[MPI_PACKED];
  return code;
}

int MPIR_Datatype_free_predefined() {
  int first_failure = 0;
  for (int handle : kReleaseOrder) {
    const int code = MPIR_Type_free_predefined(handle);
    if (first_failure == 0) first_failure = code;
  }
  MPIR_Packed_type = nullptr;
  return first_failure;
}
