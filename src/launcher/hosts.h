// Names and addresses of the hosts a job runs on.
#pragma once

#include <string>

namespace tarvo::launcher {

// A host name or dotted address that may be handed to a remote-start command: letters, digits,
// '.', '-' and '_', not empty and not beginning with '-' or '.' (so it cannot pass for an
// option or a path).
bool IsValidHostName(const std::string &host);

// The IPv4 address of host as dotted text; false with a reason when it does not resolve.
bool ResolveIpv4(const std::string &host, std::string *address, std::string *error);

// This host's name, as the library itself would take it.
std::string LocalHostName();

// Whether host names this host: "localhost", a 127.x.x.x address or local_name, in any case.
// Ranks placed there are started directly, not through the remote-start command.
bool NamesThisHost(const std::string &host, const std::string &local_name);

}  // namespace tarvo::launcher
