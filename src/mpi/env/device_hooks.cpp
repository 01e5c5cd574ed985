// The MPI layer's side of what the device leaves to it.
#include <cstdio>

#include "device/mpid.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/debugger.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/request.h"

static_assert(MPID_ERR_EXHAUSTED == MPIR_ERR_EXHAUSTED, "the device's code is the catalogue's");

namespace {

void release_request(MPIR_Request *request) {
  MPI_Request handle = request;
  MPIR_Request_release(&handle);
}

// The failure goes to MPI_COMM_WORLD's handler, its text standing for the routine's name.
void raise_error(int code, const char *text, const char *file, int line) {
  MPIR_Error(nullptr, code, text, file, line);
}

void debugger_abort(const char *text) {
  std::snprintf(MPIR_Debug_abort_string, sizeof MPIR_Debug_abort_string, "%s", text);
  MPIR_Debug_phase = MPIR_DEBUG_ABORTING;
  MPIR_Debugger_event();
}

void release_type(MPIR_Datatype **datatype) { MPIR_Type_release(datatype); }

// Also when the library is loaded, so that what fails before MPI_Init (an abort records its
// text for a debugger) already reaches the layer. MPID_hooks is constant-initialised, so
// this runs after its defaults whatever the order of the files.
const bool kInstalledAtLoad = (MPIR_Device_hooks_install(), true);

}  // namespace

void MPIR_Device_hooks_install() {
  MPID_hooks = MPID_Hooks{
      sizeof(MPIR_PersistentSendRequest),
      sizeof(MPIR_PersistentRecvRequest),
      release_request,
      raise_error,
      MPIR_RmPointer,
      MPIR_Pointer_set_verbose,
      debugger_abort,
      MPIR_Type_addref,
      release_type,
  };
}
