// What a test rank started under tarvorun prints: lines "R<rank> ..." on standard output,
// each written whole so that the lines of ranks do not mix, and for a failed check
// "R<rank> FAIL ..." on standard error and exit code 3. Also how it reads its directives.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

// The rank that begins every line; the program sets it once it knows it.
inline int g_line_rank = 0;

inline void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void Say(const char *format, ...) {
  char line[4096];
  int used = std::snprintf(line, sizeof line, "R%d ", g_line_rank);
  va_list args;
  va_start(args, format);
  const int text =
      std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used) - 1, format, args);
  va_end(args);
  used = std::min<int>(used + text, static_cast<int>(sizeof line) - 2);
  line[used++] = '\n';
  [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, static_cast<size_t>(used));
}

[[noreturn]] inline void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void Fail(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "R%d FAIL %s\n", g_line_rank, text);
  std::fflush(stderr);
  _exit(3);
}

// A directive's parts, "a:b:c" -> {"a", "b", "c"}; empty parts stay.
inline std::vector<std::string> SplitDirective(const std::string &text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace test_support
