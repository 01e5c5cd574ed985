// The message ring and the lookups that turn a code back into text. A code's ring message is
// kept in slot position % 16 until sixteen newer messages have been placed.
#include <cstdio>
#include <cstdlib>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"

namespace {

using namespace tarvo::errors;

// Map_code returns pointers into this array, so a caller must copy the text before sixteen newer
// messages reuse the slot.
char ring[kRingSlots][kMessageSize];
// The whole code last placed in each slot. A slot answers only for that code, so a code kept
// across a wrap of the position counter never shows the message of another class or kind.
int ring_code[kRingSlots];
// Position of the next message, 1 to 8192. It never takes 0, because position 0 in a code means
// that the code has no ring message.
int counter = 1;

bool debug = false;
bool debug_read = false;

constexpr int kKindMask = 63;

// A negative code gives a negative position, which Map_code turns away before computing a slot
// from it.
int position_of(int code) { return code >> kPositionShift; }  // arithmetic shift

}  // namespace

void MPIR_Err_init_debug() {
  if (debug_read) return;
  debug = std::getenv("TARVO_DEBUG_ERRS") != nullptr;
  debug_read = true;
}

void MPIR_Err_print_code(int code) {
  const int position = position_of(code);
  std::printf("errcode %x = %d %d %d %d\n", static_cast<unsigned>(code), code & kClassMask,
              (code >> kKindShift) & kKindMask, position % kRingSlots, position);
}

int MPIR_Err_setmsg_values(int cls, int kind, const char * /*routine*/, const MPIR_ErrArg *values,
                           int count) {
  MPIR_Err_init_debug();
  const int position = counter;
  // The wrap keeps the slots in turn: position 8192 falls in slot 0 and the following position 1
  // in slot 1, so the oldest message is still the one replaced.
  if (++counter > kRingPositions) counter = 1;
  const int slot = position % kRingSlots;

  // The format with the conversions is the entry after the kind. Kind 63 has no such entry: 64
  // does not fit in the six kind bits and would be read back as kind 0.
  const bool has_format = kind >= 0 && kind + 1 <= kKindMask;
  const char *format = has_format ? Get_error_string(code(cls, kind + 1)) : nullptr;
  MPIR_Err_format(ring[slot], kMessageSize, format != nullptr ? format : "", values, count);
  // Class 15, kind 13 at position 1 gives 15 + 832 + 4096 = 4943. The same number goes into
  // ring_code, which is what Map_code compares.
  const int placed = code(cls, kind) | position << kPositionShift;
  ring_code[slot] = placed;
  if (debug) std::printf("Placed message (%d,%d) %s in %d\n", cls, kind, ring[slot], position);
  return placed;
}

const char *Map_code(int code) {
  MPIR_Err_init_debug();
  const int position = position_of(code);
  if (position <= 0) {
    if (debug) std::printf("Errcode %x has ring position 0\n", static_cast<unsigned>(code));
    return nullptr;
  }
  const int slot = position % kRingSlots;
  if (debug) std::printf("Looking for ring[%d] with big ring %d\n", slot, position);
  // Positions 1 and 17 share slot 1, so the code of position 1 stops matching once 17 is placed.
  // An unused slot holds 0, which no code with a positive position equals.
  if (ring_code[slot] == code) {
    if (debug) std::printf("Found error message in ring %d: %s\n", slot, ring[slot]);
    return ring[slot];
  }
  if (debug)
    std::printf("error_ring_idx[%d] = %d != big_ring_pos = %d\n", slot,
                position_of(ring_code[slot]), position);
  return nullptr;
}

const char *Get_error_string(int code) {
  MPIR_Err_init_debug();
  if (debug) {
    std::printf("Get_error_string");
    MPIR_Err_print_code(code);
  }
  const int cls = code & kClassMask;
  // The six class bits reach 63, beyond the last class of the catalogue, so the range is tested
  // before the lookup.
  if (cls > MPI_ERR_LASTCODE) return nullptr;
  int entry = (code >> kKindShift) & kKindMask;
  // A plain class number has kind 0 and takes the text of the first entry.
  if (entry == 0) entry = 1;
  const char *text = MPIR_Err_catalogue_entry(cls, entry);
  if (text == nullptr) return nullptr;
  // Blank odd entries fall back on the even entry that follows, for example 5 on 6. That text is
  // returned as it stands, with its conversions unfilled.
  if (*text == '\0' && entry % 2 == 1) {
    const char *specific = MPIR_Err_catalogue_entry(cls, entry + 1);
    if (specific != nullptr && *specific != '\0') {
      text = specific;
      if (debug) std::printf("Message was null or blank, using  %s\n", text);
    }
  }
  if (debug) std::printf("Found message %s\n", text);
  return text;
}

int GetErrorMessage(int code, const char **text) {
  MPIR_Err_init_debug();
  if (debug) {
    std::printf("GetErrorMessage for code %d\n", code);
    MPIR_Err_print_code(code);
  }
  // A nonzero code of class 0, such as 64, is replaced by a new ring message that quotes the
  // number. This uses up a ring slot. Code 0 itself is left alone.
  if (code != 0 && (code & kClassMask) == 0) {
    if (debug) std::printf("Bogus error code %d (class is 0)\n", code);
    code = MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_ERROR_CODE>(nullptr, code);
  }
  const char *found = Map_code(code);
  // A blank ring message counts as missing; it arises when the kind has no format text. The
  // catalogue text of the same class and kind then stands in.
  if (found == nullptr || *found == '\0') {
    if (debug) std::printf("Map_code for %d returned null or blank\n", code);
    found = Get_error_string(code);
  }
  *text = found;
  return 0;
}
