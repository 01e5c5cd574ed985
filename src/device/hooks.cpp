#include "device/hooks.h"

#include "device/request.h"

namespace {

void no_trace(int) {}
void no_error(int, const char *, const char *, int) {}
void no_handle(int) {}
void no_debugger(const char *) {}
MPIR_Datatype *same_type(MPIR_Datatype *datatype) { return datatype; }
void keep_type(MPIR_Datatype **) {}

}  // namespace

constexpr MPID_Hooks MPID_hooks_default = {
    sizeof(MPID_SendHandle),
    sizeof(MPID_RecvHandle),
    MPID_Request_block_free,
    no_error,
    no_handle,
    no_trace,
    no_debugger,
    same_type,
    keep_type,
};

// Constant-initialised: the layer's registration at load time may run before or after this
// file's turn and still wins.
MPID_Hooks MPID_hooks = MPID_hooks_default;
