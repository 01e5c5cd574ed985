// Closing the gaps that taken-out options leave in argv: shared by the transport, the device
// and the start-up, below all of them.
#pragma once

namespace tarvo::platform {

// Moves the non-null entries of argv[0 .. *argc-1] to the front in their order, sets *argc
// to their number and argv[*argc] to null.
void CompactArgv(int *argc, char **argv);

}  // namespace tarvo::platform
