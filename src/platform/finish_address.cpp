/*
 * Formats and parses the "ADDRESS:PORT" text; parsing fills a local copy, so a refused text leaves
 * the caller's address unchanged.
 */
#include "platform/finish_address.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace tarvo::platform {

std::string FinishAddressText(const std::string &host, int port) {
  return host + ":" + std::to_string(port);
}

bool ParseFinishAddress(const char *text, FinishAddress *address) {
  const char *colon = std::strrchr(text, ':');
  // At most 15 characters pass, and the zero-filled 16-byte host keeps its terminator.
  if (colon == nullptr || static_cast<size_t>(colon - text) >= sizeof address->host) return false;
  FinishAddress parsed;
  std::memcpy(parsed.host, text, static_cast<size_t>(colon - text));
  in_addr ignored{};
  if (inet_pton(AF_INET, parsed.host, &ignored) != 1) return false;
  const char *digits = colon + 1;
  // Digits only, so "+80" is refused; at most five of them keep atoi from overflowing.
  if (*digits == '\0' || std::strlen(digits) > 5 ||
      std::strspn(digits, "0123456789") != std::strlen(digits)) {
    return false;
  }
  parsed.port = std::atoi(digits);
  if (parsed.port < 1 || parsed.port > 65535) return false;
  *address = parsed;
  return true;
}

}  // namespace tarvo::platform
