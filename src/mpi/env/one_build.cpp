// One build of the library to a process. Two builds loaded together (a program linked with
// an MPI_ build and a profiling tool with a PMPI_ one, or a debug and a release build) are
// two copies of the library's state: calls through one find the other never started. Each
// build carries an ELF note naming its library file, and each, as it is loaded, looks for the
// note of another in every object of the process; finding one, it stops the process with one
// line before the program runs. A profiling tool's own MPI_ routines carry no note, so the
// tool and the PMPI_ build alone pass.
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

#if TARVO_PROFILING
#define MPIR_BUILD_STEM "libptarvo_tcp"
#else
#define MPIR_BUILD_STEM "libtarvo_tcp"
#endif
#if TARVO_DEBUG
#define MPIR_BUILD_FILE MPIR_BUILD_STEM "d.so"
#else
#define MPIR_BUILD_FILE MPIR_BUILD_STEM ".so"
#endif

constexpr char kNoteOwner[] = "TARVO";
constexpr uint32_t kBuildNoteType = 1;

// An ELF note as the linker lays it in the objects' PT_NOTE segment: owner and description
// each padded to four bytes.
struct BuildNote {
  uint32_t owner_size;
  uint32_t file_size;
  uint32_t type;
  char owner[8];
  char file[20];
};
static_assert(sizeof(MPIR_BUILD_FILE) <= sizeof(BuildNote::file));

__attribute__((section(".note.tarvo.build"), used, aligned(4))) const BuildNote kBuildNote = {
    sizeof kNoteOwner, sizeof(BuildNote::file), kBuildNoteType, "TARVO", MPIR_BUILD_FILE};

struct LoadedBuild {
  std::string file;  // the build's library file name, from its note
  std::string path;  // the object that carries it ("the program" for the executable)
};

struct Search {
  LoadedBuild own{MPIR_BUILD_FILE, "this library"};
  LoadedBuild other;
  bool found_other = false;
};

size_t Padded(size_t size, size_t align) { return (size + align - 1) / align * align; }

// The build note at the start of `note`, of `left` bytes, or null; *next is the offset of the
// note after it (0 when the segment is malformed from here on).
const char *BuildFileOfNote(const char *note, size_t left, size_t align, size_t *next) {
  *next = 0;
  ElfW(Nhdr) header;
  if (left < sizeof header) return nullptr;
  std::memcpy(&header, note, sizeof header);
  size_t file_at = sizeof header + Padded(header.n_namesz, align);
  size_t end = file_at + Padded(header.n_descsz, align);
  if (end > left) return nullptr;
  *next = end;
  if (header.n_type != kBuildNoteType || header.n_namesz != sizeof kNoteOwner ||
      std::memcmp(note + sizeof header, kNoteOwner, sizeof kNoteOwner) != 0 ||
      header.n_descsz == 0) {
    return nullptr;
  }
  const char *file = note + file_at;
  if (std::memchr(file, '\0', header.n_descsz) == nullptr) return nullptr;
  return file;
}

int VisitObject(dl_phdr_info *info, size_t, void *data) {
  auto *search = static_cast<Search *>(data);
  const char *path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "the program";
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const char *at = reinterpret_cast<const char *>(info->dlpi_addr + segment.p_vaddr);
    size_t left = segment.p_memsz;
    size_t align = segment.p_align == 8 ? 8 : 4;
    while (left > 0) {
      size_t next = 0;
      const char *file = BuildFileOfNote(at, left, align, &next);
      if (file && at == reinterpret_cast<const char *>(&kBuildNote)) {
        search->own = {file, path};
      } else if (file) {
        search->other = {file, path};
        search->found_other = true;
      }
      if (next == 0) break;
      at += next;
      left -= next;
    }
  }
  return 0;
}

bool ProfilingBuild(const std::string &file) { return file.starts_with("libp"); }

// The one line: which builds are loaded, and what to link instead. It reads the same
// whichever of the two finds the other: the MPI_ build first, else in the order of names.
std::string TwoBuildsLine(const LoadedBuild &own, const LoadedBuild &other) {
  bool own_first = ProfilingBuild(own.file) != ProfilingBuild(other.file)
                       ? !ProfilingBuild(own.file)
                       : std::pair(own.file, own.path) < std::pair(other.file, other.path);
  const LoadedBuild &first = own_first ? own : other;
  const LoadedBuild &second = own_first ? other : own;
  std::string line = "TARVO: ";
  if (first.file == second.file) {
    line += first.file + " is loaded twice (" + first.path + " and " + second.path + ")";
  } else {
    line += first.file + " and " + second.file + " are both loaded";
  }
  line += ", two copies of the library that cannot work together; ";
  if (ProfilingBuild(first.file) != ProfilingBuild(second.file)) {
    line += "link only " + first.file + ", or, for a profiling tool that defines the MPI_ " +
            "routines over the PMPI_ ones, only " + second.file;
  } else {
    line += "link one of them alone";
  }
  return line + "\n";
}

__attribute__((constructor)) void RefuseAnotherBuild() {
  Search search;
  dl_iterate_phdr(VisitObject, &search);
  if (!search.found_other) return;
  std::string line = TwoBuildsLine(search.own, search.other);
  std::fputs(line.c_str(), stderr);
  // At once: nothing of the program, nor of either copy of the library, has run yet.
  _exit(1);
}

}  // namespace
