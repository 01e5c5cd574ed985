// Error codes: class in bits 0-5, message kind in bits 6-11, ring position from bit 12.
//
// A routine that fails makes its code with MPIR_Err_setmsg<class, kind>(routine, values...),
// which formats the catalogue's message for that kind into the message ring; the values are
// checked at compile time against the argument types the catalogue records for the kind.
// Codes that carry no values are plain constants (below) or plain class numbers.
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

// Codes used without a ring message.
constexpr int MPIR_ERR_NOT_COMMITTED = 195;      // 3, 3
constexpr int MPIR_ERR_COMM_NULL = 197;          // 5, 3
constexpr int MPIR_ERR_GROUP_NULL = 200;         // 8, 3
constexpr int MPIR_ERR_OP_NULL = 201;            // 9, 3
constexpr int MPIR_ERR_EXHAUSTED = 208;          // 16, 3: out of internal memory
constexpr int MPIR_ERR_REQUEST_NULL = 211;       // 19, 3
constexpr int MPIR_ERR_BUFFER_SPACE = 321;       // 1, 5: no room in the buffered-send buffer
constexpr int MPIR_ERR_TYPE_NULL = 323;          // 3, 5
constexpr int MPIR_ERR_COMM_INTER = 325;         // 5, 5
constexpr int MPIR_ERR_OP_NOT_DEFINED = 329;     // 9, 5
constexpr int MPIR_ERR_COMM_INTRA = 453;         // 5, 7
constexpr int MPIR_ERR_INIT_TWICE = 463;         // 15, 7
constexpr int MPIR_ERR_PERM_TYPE = 579;          // 3, 9
constexpr int MPIR_ERR_PERM_KEY = 588;           // 12, 9
constexpr int MPIR_ERR_COMM_NAME = 709;          // 5, 11
constexpr int MPIR_ERR_PERM_OP = 844;            // 12, 13
constexpr int MPIR_ERR_FORTRAN_ADDRESS = 972;    // 12, 15
constexpr int MPIR_ERR_POINTER_EXHAUSTED = 975;  // 15, 15
constexpr int MPIR_ERR_PERM_GROUP = 1100;        // 12, 17: blank text
constexpr int MPIR_ERR_STATUS_IGNORE = 1612;     // 12, 25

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
