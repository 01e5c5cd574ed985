// Expands the export table for one build of the library:
//   tarvo_exports map <build> <file>     the linker version script
//   tarvo_exports list <build> <file>    the exported names, one a line, sorted
//   tarvo_exports rename <file>          the header that gives every C routine its PMPI_ name
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "exports.h"

using namespace tarvo::exports;

namespace {

struct CRoutine {
  const char *name;
  unsigned builds;
};
struct FortranEntry {
  const char *lower;
  const char *upper;
  unsigned builds;
};
struct Symbol {
  const char *name;
  SymbolKind kind;
};

constexpr CRoutine kCRoutines[] = {
#define TARVO_EXPORT_C(name, builds) {#name, builds},
#include "exports.def"
};
// The empty entries keep the arrays valid while a kind has no names yet.
constexpr FortranEntry kFortranEntries[] = {
#define TARVO_EXPORT_FORTRAN(lower, upper, builds) {#lower, #upper, builds},
#include "exports.def"
    {nullptr, nullptr, 0}};
constexpr Symbol kSymbols[] = {
#define TARVO_EXPORT_SYMBOL(name, kind) {#name, SymbolKind::kind},
#include "exports.def"
    {nullptr, SymbolKind::Callback}};

std::vector<std::string> exported_names(Build build) {
  const std::string c_prefix = is_profiling(build) ? "PMPI_" : "MPI_";
  const std::string f_prefix = is_profiling(build) ? "pmpi_" : "mpi_";
  std::vector<std::string> names;
  for (const CRoutine &r : kCRoutines)
    if (r.builds & build) names.push_back(c_prefix + r.name);
  for (const FortranEntry &f : kFortranEntries) {
    if (f.lower == nullptr || !(f.builds & build)) continue;
    names.push_back(f_prefix + f.lower + "_");
    names.push_back(c_prefix + f.upper);
  }
  for (const Symbol &s : kSymbols)
    if (s.name != nullptr) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  return names;
}

bool find_build(const char *name, Build *build) {
  for (const BuildName &b : kBuilds) {
    if (std::strcmp(b.name, name) == 0) {
      *build = b.build;
      return true;
    }
  }
  return false;
}

// Writes only when the contents change, so that a rebuild of the generator relinks nothing.
bool write_if_changed(const char *path, const std::string &text) {
  if (std::ifstream in(path, std::ios::binary); in) {
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string version_script(Build build) {
  std::string text = "{\n  global:\n";
  for (const std::string &n : exported_names(build)) text += "    " + n + ";\n";
  text += "  local: *;\n};\n";
  return text;
}

std::string name_list(Build build) {
  std::string text;
  for (const std::string &n : exported_names(build)) text += n + "\n";
  return text;
}

std::string rename_header() {
  std::string text =
      "/* Generated from the export table: the profiling builds compile every MPI_ routine\n"
      "   under its PMPI_ name, and calls between routines follow. */\n"
      "#pragma once\n";
  for (const CRoutine &r : kCRoutines)
    text += std::string("#define MPI_") + r.name + " PMPI_" + r.name + "\n";
  return text;
}

int usage() {
  std::cerr << "usage: tarvo_exports map|list <build> <file> | rename <file>\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "rename") == 0)
    return write_if_changed(argv[2], rename_header()) ? 0 : 1;
  if (argc != 4) return usage();
  Build build;
  if (!find_build(argv[2], &build)) {
    std::cerr << "tarvo_exports: unknown build " << argv[2] << "\n";
    return 2;
  }
  if (std::strcmp(argv[1], "map") == 0) return write_if_changed(argv[3], version_script(build)) ? 0 : 1;
  if (std::strcmp(argv[1], "list") == 0) return write_if_changed(argv[3], name_list(build)) ? 0 : 1;
  return usage();
}
