// The library builds and the kinds of exported names, as the export table uses them.
#pragma once

namespace tarvo::exports {

enum Build : unsigned {
  TARVO_TCPD = 1,   // debug, standard names
  TARVO_TCP = 2,    // release, standard names
  PTARVO_TCPD = 4,  // debug, profiling names
  PTARVO_TCP = 8,   // release, profiling names
};

constexpr unsigned TARVO_ALL_BUILDS = TARVO_TCPD | TARVO_TCP | PTARVO_TCPD | PTARVO_TCP;
constexpr unsigned TARVO_NOT_PTCPD = TARVO_ALL_BUILDS & ~PTARVO_TCPD;

enum class SymbolKind { Callback, Debugger, FortranCommon };

struct BuildName {
  const char *name;
  Build build;
};

constexpr BuildName kBuilds[] = {
    {"tarvo_tcpd", TARVO_TCPD},
    {"tarvo_tcp", TARVO_TCP},
    {"ptarvo_tcpd", PTARVO_TCPD},
    {"ptarvo_tcp", PTARVO_TCP},
};

constexpr bool is_profiling(Build b) { return b == PTARVO_TCPD || b == PTARVO_TCP; }

}  // namespace tarvo::exports
