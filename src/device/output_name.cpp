/*
 * Turns a command-line name into a stream, expanding the rank into a local buffer first so that
 * processes can write separate files.
 */
#include "device/output_name.h"

#include <cstring>

#include "device/world.h"

namespace {
constexpr std::size_t kNameSize = 1024;  // 1023 characters and the terminator
}  // namespace

void MPID_Expand_output_name(const char *name, int rank, char *out, std::size_t size) {
  if (size == 0) return;
  const char *marker = std::strstr(name, "%d");
  if (marker == nullptr) {
    std::snprintf(out, size, "%s", name);
    return;
  }
  // For "log%d.txt" and rank 3, the precision 3 keeps "log", and marker + 2 resumes at ".txt",
  // giving "log3.txt".
  std::snprintf(out, size, "%.*s%d%s", static_cast<int>(marker - name), name, rank, marker + 2);
}

FILE *MPID_Open_output(const char *name) {
  if (std::strcmp(name, "-") == 0) return stdout;
  char expanded[kNameSize];
  MPID_Expand_output_name(name, MPID_MyWorldRank, expanded, sizeof expanded);
  FILE *file = std::fopen(expanded, "w");
  return file != nullptr ? file : stdout;
}
