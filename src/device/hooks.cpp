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

MPID_Hooks MPID_hooks = {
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
