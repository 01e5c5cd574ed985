/*
 * Checks and resolves host names for the launcher, and decides whether a name means this machine.
 * Only ResolveIpv4 asks the resolver; NamesThisHost compares text alone, against a local name its
 * caller passes in.
 */
#include "launcher/hosts.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <strings.h>

#include <climits>

namespace tarvo::launcher {

bool IsValidHostName(const std::string &host) {
  if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.') return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ResolveIpv4(const std::string &host, std::string *address, std::string *error) {
  addrinfo hints{};
  // IPv4 only, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "cannot resolve host " + host + ": " + gai_strerror(rc);
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
  inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  *address = text;
  return true;
}

std::string LocalHostName() {
  // The zeroed last byte is kept out of gethostname's reach, so a truncated name still ends in
  // NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool NamesThisHost(const std::string &host, const std::string &local_name) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return host.starts_with("127.");
  return strcasecmp(host.c_str(), "localhost") == 0 ||
         strcasecmp(host.c_str(), local_name.c_str()) == 0;
}

}  // namespace tarvo::launcher
