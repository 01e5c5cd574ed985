// Blank-padded Fortran CHARACTER arguments against NUL-terminated C strings.
#pragma once

#include <cstddef>
#include <string>

// The Fortran string without its trailing blanks; with trim_leading, without its leading
// blanks as well (Info keys and values).
std::string MPIR_F_string(const char *text, std::size_t length, bool trim_leading = false);

// Copies a C string into a Fortran CHARACTER of the given length, cut or padded with blanks.
// Returns whether the whole string fitted.
bool MPIR_F_store_string(const char *text, char *out, std::size_t length);
