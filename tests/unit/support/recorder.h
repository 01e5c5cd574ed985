// An error handler that records every failure reaching it, so that tests can see the code,
// routine, source file and line that a routine raised.
#pragma once

#include <string>
#include <vector>

#include "mpi.h"

struct Raised {
  MPI_Comm comm;
  int code;
  std::string routine;  // "(null)" for none
  std::string file;
  int line;
};

inline std::vector<Raised> g_raised;
inline int g_replacement_code = 0;  // non-zero: the recording handler stores it as the code

inline void record_failure(MPI_Comm *comm, int *code, char *routine, char *file, int *line) {
  g_raised.push_back({*comm, *code, routine != nullptr ? routine : "(null)",
                      file != nullptr ? file : "(null)", *line});
  if (g_replacement_code != 0) *code = g_replacement_code;
}

// The text MPI_Error_string gives for a code.
inline std::string text_of(int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  return std::string(text, length);
}
