// Rank 0's process table for a debugger, filled from the transport's own process table.
#include <cstdlib>

#include "device/mpid.h"
#include "mpi/env/debugger.h"
#include "mpi/pt2pt/sendlist.h"

// Builds and frees the table, publishing it in a fixed order: entries, count, phase, then the
// event call, so a debugger stopped at the event finds it complete. At the earlier hook the
// entries are still zeroed.
void MPIR_Debug_build_proc_table() {
  const int count = MPID_WorldSize;
  MPIR_Debug_proc_table =
      static_cast<MPIR_ProcDesc *>(std::calloc(static_cast<size_t>(count), sizeof(MPIR_ProcDesc)));
  MPIR_Debug_support = 1;
  MPIR_Debugger_hook();
  if (MPIR_Debug_proc_table == nullptr) return;
  for (int i = 0; i < count; ++i) {
    MPIR_ProcDesc &entry = MPIR_Debug_proc_table[i];
    entry.pid = MPID_Process_info(i, &entry.host_name, &entry.executable_name);
  }
  MPIR_Debug_proc_count = count;
  MPIR_Debug_phase = 1;
  MPIR_Debugger_event();
}

void MPIR_Debug_free_proc_table() {
  // Freeing null is harmless, so ranks without a table may call this.
  std::free(MPIR_Debug_proc_table);
  MPIR_Debug_proc_table = nullptr;
}
