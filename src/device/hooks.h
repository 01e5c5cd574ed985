// What the device needs from the MPI layer above it, which it may not call: the layer
// registers its hooks (MPIR_Device_hooks_install) when the library is loaded and again at
// start-up, before MPID_Init. Until then each hook does only the device's own part, so the
// device also runs without the layer.
#pragma once

#include <cstddef>

struct MPIR_Request;
struct MPIR_Datatype;

struct MPID_Hooks {
  // Bytes of a block of each request pool: room for the largest record of the direction.
  std::size_t send_request_size;
  std::size_t recv_request_size;
  // Gives back a request the device is done with: a send freed while in flight, a receive
  // freed before it completed (MPIR_Request_release). Default: the block to its pool.
  void (*request_release)(MPIR_Request *request);
  // Reports a failure that no routine of the program raised, such as running out of
  // handles for arriving messages (MPIR_Error). Default: nothing.
  void (*error)(int code, const char *text, const char *file, int line);
  // Gives back the Fortran handle of a record the device frees (MPIR_RmPointer).
  void (*fortran_handle_free)(int index);
  // "-mpidb ptr": trace the handle conversions (MPIR_Pointer_set_verbose).
  void (*handle_trace)(int on);
  // The abort is under way: tells an attached debugger, with the abort's text.
  void (*debugger_abort)(const char *text);
  // The datatype reference a receive in flight holds until its finish step.
  MPIR_Datatype *(*type_addref)(MPIR_Datatype *datatype);
  void (*type_release)(MPIR_Datatype **datatype);
};

extern MPID_Hooks MPID_hooks;
// The device's own parts: block sizes of its own records, the block back to its pool, no
// error dispatch, no Fortran handles, no trace, no debugger, datatypes uncounted.
extern const MPID_Hooks MPID_hooks_default;
