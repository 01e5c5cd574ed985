/*
 * Makes a job's random secret with libsodium and converts it to and from hex, so that it can
 * travel as text.
 */
#include "platform/job_secret.h"

#include <sodium.h>

#include <cstdlib>

namespace tarvo::platform {

namespace {

// sodium_init is safe to call from any thread, any number of times.
void InitSodium() {
  if (sodium_init() < 0) std::abort();
}

}  // namespace

void FillRandom(void *buffer, size_t size) {
  InitSodium();
  randombytes_buf(buffer, size);
}

JobSecret MakeJobSecret() {
  JobSecret secret;
  FillRandom(secret.data(), secret.size());
  return secret;
}

std::string JobSecretHex(const JobSecret &secret) {
  // Two digits per byte and the terminator: 65 characters for 32 bytes.
  char hex[kJobSecretSize * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, secret.data(), secret.size());
  return hex;
}

bool ParseJobSecretHex(std::string_view hex, JobSecret *secret) {
  if (hex.size() != kJobSecretSize * 2) return false;
  size_t length = 0;
  const char *end = nullptr;
  // Decoding stops at the first character that is not a hex digit, hence the checks on length and
  // end.
  return sodium_hex2bin(secret->data(), secret->size(), hex.data(), hex.size(), nullptr, &length,
                        &end) == 0 &&
         length == kJobSecretSize && end == hex.data() + hex.size();
}

}  // namespace tarvo::platform
