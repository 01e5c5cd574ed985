/*
 * Each reporter prints its diagnostic to standard error first and then aborts, because MPID_Abort
 * does not return and nothing placed after it would run.
 */
#include "device/faults.h"

#include <cstdio>

#include "device/abort.h"
#include "device/world.h"

namespace {
[[noreturn]] void internal_abort(const char *text) { MPID_Abort(nullptr, 1, "MPI internal", text); }
}  // namespace

void MPID_Bad_function_pointer(const char *expression, const char *file, int line) {
  std::fprintf(stderr, "Bad function pointer (%s) in %s at %d\n", expression, file, line);
  internal_abort("Bad function pointer");
}

void MPID_Bad_packet(int from, const char *what) {
  std::fprintf(stderr, "[%d] Bad packet from %d: %s\n", MPID_MyWorldRank, from, what);
  internal_abort("Bad packet");
}

void MPID_Bad_send_id(uint32_t send_id, const char *text) {
  // The cast matches %lx, which expects an unsigned long whatever type uint32_t is.
  std::fprintf(stderr, "shandle is %lx\n", static_cast<unsigned long>(send_id));
  internal_abort(text);
}
