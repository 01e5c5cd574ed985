// Names and addresses of the hosts a job runs on.
#pragma once

#include <string>
#include <vector>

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

// This host's own address on the route to address (dotted), as the kernel would pick it for a
// connection there; false when there is no route.
bool RouteSourceTo(const std::string &address, std::string *source);

// With ranks on other hosts, the addresses handed out must be ones those hosts reach. Far hosts
// are the entries not on this host (local[i] false) whose address is not a loopback one; where
// there are any, every entry on this host gets this host's address on the route to them (the
// same for all, found with route), and an entry elsewhere at a loopback address is refused.
// addresses[i] is the address of hosts[i]; only the first local.size() entries carry ranks.
// *this_host gets the address the job uses for this host, which tarvorun listens on: the one on
// the routes to the far hosts, else the loopback address. False with a reason naming the
// option to use when no such address can be found.
using RouteLookup = bool (*)(const std::string &address, std::string *source);
bool HandReachableAddresses(const std::vector<std::string> &hosts, const std::vector<bool> &local,
                            std::vector<std::string> *addresses, std::string *this_host,
                            std::string *error, RouteLookup route = RouteSourceTo);

// The address of this host in a job whose ranks all run here.
inline constexpr char kLoopbackAddress[] = "127.0.0.1";

}  // namespace tarvo::launcher
