// The library's own command-line options, taken off argv at the end of the start-up (the
// device and the transport take theirs earlier).
#pragma once

// 1 when "-mpiqueue" was given: MPI_Finalize prints every rank's receive queues.
extern int MPIR_Print_queues;

// Acts on "-mpiqueue", "-mpiversion", "-tarvotv" and "-tarvoksq" among argv[1 ..], compared
// exactly, takes them out and lowers *argc. Under "-tarvotv" every rank but 0 waits, where
// the option is met, until a debugger sets MPIR_Debug_release. Nothing happens when argc,
// argv or *argv is null.
void MPIR_Process_options(int *argc, char ***argv);

// The version banner and the configuration line on standard output.
void MPIR_Print_version();
