// Where this host's state lives: $TARVO_ROOT/hosts/<host>/ (root default $XDG_STATE_HOME/tarvo,
// else ~/.local/state/tarvo; host $TARVO_HOST, else the host name, in lower case).
#pragma once

#include <string>

namespace tarvo::platform {

// The host's directory without a trailing slash; empty when the host name is empty or holds
// path characters, or when no root can be found.
std::string HostStateDirectory();

// Creates the directory and its missing parents, private to the user; false on failure
// (errno set).
bool MakeDirectories(const std::string &path);

}  // namespace tarvo::platform
