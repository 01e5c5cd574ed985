// The job server's run-as account on a host, set through the sibling servers' configuration
// object. The password is passed through and never kept, shown or logged.
#pragma once

#include <string>

#include "wizard/secret.h"

bool SetJobServerAccount(const char *host, const std::string &account, const Secret &password);
