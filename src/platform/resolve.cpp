// Host names and their IPv4 addresses.
#include <netdb.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/winsock.h"

namespace tarvo::platform {

int HostName(char *name, int length) {
  // Zeroed, with the last byte kept back, so that a cut-off name still ends in a terminator.
  char local[256] = {};
  if (::gethostname(local, sizeof local - 1) != 0) {
    WSASetLastError(static_cast<int>(WinsockErrorFromErrno(errno)));
    return SOCKET_ERROR;
  }
  size_t size = std::strlen(local) + 1;
  // The terminator counts: "node1" needs a length of 6.
  if (name == nullptr || length < 0 || size > static_cast<size_t>(length)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  std::memcpy(name, local, size);
  return 0;
}

namespace {

bool IsLocalHostName(const char *host) {
  char local[256] = {};
  if (::gethostname(local, sizeof local - 1) != 0) return false;
  if (strcasecmp(host, local) == 0) return true;
  // The short form of a qualified local name counts too.
  size_t dot = std::strcspn(local, ".");
  // With local name "node1.lan" the dot is at 5, so "node1" matches but "node" does not.
  return std::strlen(host) == dot && strncasecmp(host, local, dot) == 0;
}

}  // namespace

// Tries a dotted address, then the system resolver, whose first result is taken, and last this
// machine's own name, which becomes loopback when the resolver does not know it. A failure is both
// returned and set as the last error.
int ResolveIPv4(const char *host, in_addr *address) {
  if (inet_pton(AF_INET, host, address) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
    *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
  }
  if (IsLocalHostName(host)) {
    address->s_addr = htonl(INADDR_LOOPBACK);
    return 0;
  }
  WSASetLastError(WSAHOST_NOT_FOUND);
  return WSAHOST_NOT_FOUND;
}

}  // namespace tarvo::platform
