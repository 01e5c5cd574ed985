// What the package brings on its archive drive and what an install lays into the system
// directory.
#pragma once

#include "installer/names.h"
#include "platform/win_types.h"

// The archives in the order they unpack, each from the mode that first needs it.
struct Archive {
  const char *file;
  DWORD timeout_ms;
  int from_mode;
  bool holds_libraries;  // unpacks lib with the library builds
};

inline constexpr Archive kArchives[] = {
    {"tarvo.nt.bin.1.0.exe", 20000, kSourceBinaries, true},
    {"tarvo.nt.min.1.0.exe", 20000, kSourceMinimal, false},
    {"tarvo.nt.src.1.0.exe", 120000, kSourceFull, false},
};

inline constexpr const char *kLibraryFiles[] = {"tarvo_tcp.dll", "tarvo_tcpd.dll", "ptarvo_tcp.dll",
                                                "ptarvo_tcpd.dll"};
