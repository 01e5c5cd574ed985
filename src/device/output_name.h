// The files of the device's debug and trace output, named on the command line.
#pragma once

#include <cstddef>
#include <cstdio>

// The name with its first "%d" replaced by `rank`, into out (at most size - 1 characters,
// cut when longer). Nothing else of the name is interpreted: it comes from the command line
// and is never used as a format.
void MPID_Expand_output_name(const char *name, int rank, char *out, std::size_t size);

// Standard output for "-"; otherwise the expanded name opened for writing (replacing an
// older file), or standard output when it cannot be opened.
FILE *MPID_Open_output(const char *name);
