// Bringing the library up and taking it down again, in their fixed orders.
#pragma once

// MPI_Init's work: the device, rank 0's debugger table, every pool and predefined object,
// the library's options; then the init state 1. Returns 0, or the code raised (MPIR_ERR_INIT_TWICE
// when the library was started before). A device that cannot start ends the process.
int MPIR_Init(int *argc, char ***argv);

// Registers the layer's hooks with the device (device/hooks.h): the request pools sized for
// the persistent records, MPIR_Request_release, the error dispatch, the Fortran handles, the
// debugger and the datatype references. The start-up calls it before MPID_Init, as must
// whatever starts the device without it.
void MPIR_Device_hooks_install();

// The start-up's objects, after the device: the topology keyval (handle 128), the pools, the
// predefined datatypes, the error handlers 119 to 121, MPI_GROUP_EMPTY, MPI_COMM_WORLD with
// the predefined attributes, MPI_COMM_SELF, the reduction operations and the Fortran
// constants. MPID_WorldSize and MPID_MyWorldRank must be set. Returns 0, or the first
// failure's code; what was made before it stays.
int MPIR_Init_objects();

// The shut-down's frees of what MPIR_Init_objects made, with the init state already 2.
// MPI_COMM_WORLD and MPI_COMM_SELF may be gone already. Return codes are not looked at.
void MPIR_Free_objects();

// Destroys the pools that MPIR_Init_objects made; every pointer to them becomes null.
void MPIR_Free_pools();
