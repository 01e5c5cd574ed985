// Where a rank tells its launcher that it has finished MPI_Finalize: the launcher's own
// listener, whose IPv4 address and port the rank finds in its environment as "ADDRESS:PORT".
// The rank proves the job's secret there on the channel kFinish (platform/proof_messages.h).
#pragma once

#include <string>

namespace tarvo::platform {

inline constexpr char kFinishAddressVariable[] = "TARVO_FINISH_ADDRESS";

struct FinishAddress {
  char host[16] = {};  // dotted IPv4, with its NUL
  int port = 0;
};

// The variable's value for a listener at the dotted IPv4 host and port.
std::string FinishAddressText(const std::string &host, int port);

// False unless text is a dotted IPv4 address, ':' and a port from 1 to 65535.
bool ParseFinishAddress(const char *text, FinishAddress *address);

}  // namespace tarvo::platform
