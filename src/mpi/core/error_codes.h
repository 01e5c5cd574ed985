// Error codes: class in bits 0-5, message kind in bits 6-11, ring position from bit 12.
//
// A routine that fails makes its code with MPIR_Err_setmsg<class, kind>(routine, values...),
// which formats the catalogue's message for that kind into the message ring; the values are
// checked at compile time against the argument types the catalogue records for the kind.
// Codes that carry no values are the catalogue's MPIR_ERR_<name> constants (below) or plain
// class numbers.
#pragma once

namespace tarvo::errors {
constexpr int kClassMask = 63;
constexpr int kKindShift = 6;
constexpr int kPositionShift = 12;
constexpr int kRingSlots = 16;
constexpr int kRingPositions = 8192;
constexpr int kMessageSize = 512;  // 511 characters and the terminator
constexpr int code(int cls, int kind) { return cls | kind << kKindShift; }
}  // namespace tarvo::errors

// A kind of the catalogue: its class and its number within the class.
struct MPIR_ErrKindId {
  int cls;
  int kind;
};

// One per catalogue row: MPIR_KIND_<name>, the kind that raise sites name with its class
// (MPIR_Err_setmsg<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>), and MPIR_ERR_<name>, the code of
// the kind without a ring message (the catalogue's generic text).
#define MPIR_ERR_KIND(cls, kind, name, ...)                    \
  inline constexpr MPIR_ErrKindId MPIR_KIND_##name{cls, kind}; \
  inline constexpr int MPIR_ERR_##name = tarvo::errors::code(cls, kind);
#define MPIR_ERR_LAST(cls, kind, name, generic) MPIR_ERR_KIND(cls, kind, name)
#include "mpi/core/error_catalogue.def"

// Formats the message of (class, kind) with the values into the next ring slot and returns
// the code class | kind << 6 | position << 12. Defined in error_ring.cpp; the typed front
// MPIR_Err_setmsg<Class, Kind> in error_catalogue.h is what callers use.
struct MPIR_ErrArg;
int MPIR_Err_setmsg_values(int cls, int kind, const char *routine, const MPIR_ErrArg *values,
                           int count);

// The ring message of a code, or null when it has no position or its slot was reused.
const char *Map_code(int code);
// The catalogue text of a code's class and kind, or null.
const char *Get_error_string(int code);
// The text of a code: ring first, then catalogue (possibly null). Returns 0.
int GetErrorMessage(int code, const char **text);
// Reads TARVO_DEBUG_ERRS once.
void MPIR_Err_init_debug();
// "errcode %x = %d %d %d %d\n": code, class, kind, slot, position.
void MPIR_Err_print_code(int code);
