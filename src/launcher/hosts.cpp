/*
 * Vets host names, turns them into dotted IPv4 text and settles which address each host of a job
 * goes by. HandReachableAddresses works on addresses already in dotted form, because the loopback
 * test is a plain prefix match on "127.". It asks the kernel for this host's side of each far
 * route, by default through RouteSourceTo, and rewrites the caller's list in place. Nothing is
 * kept between calls.
 */
#include "launcher/hosts.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <climits>

namespace tarvo::launcher {

namespace {

// A dotted address of the loopback network.
bool IsLoopback(const std::string &address) { return address.starts_with("127."); }

// Begins with a semicolon because both route errors append it to a finished statement.
constexpr char kNameThisHost[] =
    "; name this host in --hosts by an address of it that the other hosts reach (its ranks are "
    "then started through --remote-start)";

}  // namespace

// The ranges are spelled out, so the locale has no say and bytes outside ASCII are refused.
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
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid. Of several addresses
  // the first one listed is taken.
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
  // ipv4 points into the list, so the text must be made before freeaddrinfo.
  inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  *address = text;
  return true;
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name cut short is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool NamesThisHost(const std::string &host, const std::string &local_name) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return IsLoopback(host);
  return strcasecmp(host.c_str(), "localhost") == 0 ||
         strcasecmp(host.c_str(), local_name.c_str()) == 0;
}

bool RouteSourceTo(const std::string &address, std::string *source) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(9);  // any port: a datagram socket's connect sends nothing
  if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Connecting makes the kernel choose a route and bind the socket to its source address, which
  // getsockname then reads back.
  const bool routed =
      connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0;
  close(fd);
  if (!routed) return false;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  *source = text;
  return true;
}

bool HandReachableAddresses(const std::vector<std::string> &hosts, const std::vector<bool> &local,
                            std::vector<std::string> *addresses, std::string *this_host,
                            std::string *error, RouteLookup route) {
  std::vector<std::string> &address = *addresses;
  std::string reached;  // this host's address on the routes to the far hosts
  size_t first_far = 0;
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i] || IsLoopback(address[i])) continue;
    std::string source;
    if (!route(address[i], &source) || IsLoopback(source)) {
      *error = "no address of this host is on a route to " + hosts[i] + " (" + address[i] + ")" +
               kNameThisHost;
      return false;
    }
    if (reached.empty()) {
      reached = source;
      first_far = i;
    } else if (source != reached) {
      *error = "this host is " + reached + " on the route to " + hosts[first_far] + " but " +
               source + " on the route to " + hosts[i] + kNameThisHost;
      return false;
    }
  }
  *this_host = reached.empty() ? kLoopbackAddress : reached;
  if (reached.empty()) return true;  // every rank is on this host
  // Runs once the common address is known, as a local entry may come before the first far one. On
  // failure, earlier local entries have already been rewritten.
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i]) {
      address[i] = reached;
    } else if (IsLoopback(address[i])) {
      *error = "host " + hosts[i] + " resolves to " + address[i] +
               " here, which the other hosts cannot reach; name it in --hosts by an address "
               "they reach";
      return false;
    }
  }
  return true;
}

}  // namespace tarvo::launcher
