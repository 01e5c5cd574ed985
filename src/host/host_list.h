// The hosts of the domain: every host that has a directory below HostStateRoot()/hosts.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace tarvo::host {

// The names of the domain's hosts (in lower case, as their directories are named), sorted;
// entries that are no valid host name are passed over. No hosts directory: an empty list.
DWORD ListDomainHosts(std::vector<std::string> *hosts);

}  // namespace tarvo::host
