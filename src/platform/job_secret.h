// The per-job secret every connection of a job proves: made from the system's random source
// by the launcher, handed to the ranks in the environment as hex.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr char kJobSecretVariable[] = "TARVO_JOB_SECRET";
inline constexpr size_t kJobSecretSize = 32;
using JobSecret = std::array<unsigned char, kJobSecretSize>;

// Bytes from the system's random source.
void FillRandom(void *buffer, size_t size);

JobSecret MakeJobSecret();

std::string JobSecretHex(const JobSecret &secret);

// False unless hex is exactly the secret's hex form.
bool ParseJobSecretHex(std::string_view hex, JobSecret *secret);

}  // namespace tarvo::platform
