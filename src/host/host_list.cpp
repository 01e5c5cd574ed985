#include "host/host_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/host_state.h"
#include "platform/last_error.h"

namespace tarvo::host {

DWORD ListDomainHosts(std::vector<std::string> *hosts) {
  hosts->clear();
  std::error_code ec;
  std::filesystem::path dir = platform::HostStateRoot() / "hosts";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename();
    std::error_code type_ec;
    if (it->is_directory(type_ec) && platform::IsValidHostName(name) &&
        name == platform::FoldCase(name)) {
      hosts->push_back(std::move(name));
    }
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return platform::WindowsErrorFromErrno(ec.value());
  }
  std::sort(hosts->begin(), hosts->end());
  return ERROR_SUCCESS;
}

}  // namespace tarvo::host
