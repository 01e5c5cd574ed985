#include "mpi/env/debugger.h"

MPIR_ProcDesc *MPIR_Debug_proc_table = nullptr;
int MPIR_Debug_proc_count = 0;
int MPIR_Debug_phase = 0;
volatile int MPIR_Debug_release = 0;
int *MPIR_Debug_list_slots[MPIR_DEBUG_LIST_WORDS];
int MPIR_Debug_list_words[MPIR_DEBUG_LIST_WORDS];
char MPIR_Debug_abort_string[MPIR_DEBUG_ABORT_STRING_SIZE];

// A debugger's breakpoints must find both calls: neither may be inlined or dropped.
__attribute__((noinline)) void MPIR_Debugger_hook() { asm volatile(""); }

__attribute__((noinline)) void MPIR_Debugger_event() {
  for (int i = 0; i < MPIR_DEBUG_LIST_WORDS; ++i) {
    MPIR_Debug_list_words[i] = 0;
    MPIR_Debug_list_slots[i] = &MPIR_Debug_list_words[i];
  }
  // The memory clobber keeps the compiler from holding back stores to the globals past this point.
  asm volatile("" ::: "memory");
}
