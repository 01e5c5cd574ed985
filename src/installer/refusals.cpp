/*
 * Judges the arguments, paths, drives and archives of an install or uninstall and words the reason
 * when one will not do. The checks only read the host and build on each other: PathRefusal judges
 * the path, DirectoryRefusal adds the drive and what already stands there, and InstallRefusal puts
 * the mode, the source drive and the archives around that. The first reason found is returned, so
 * later checks may rely on earlier ones. HomeRefusal stops at PathRefusal and does not ask whether
 * the drive is there.
 */
#include "installer/refusals.h"

#include <strings.h>

#include <cstdio>

#include "host/drives.h"
#include "host/files.h"
#include "installer/archives.h"
#include "installer/directories.h"

namespace {

bool IsDirectory(const std::string &path) {
  DWORD attributes = GetFileAttributes(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out or a
  // missing path would pass as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string &path) {
  DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only the first two characters count: "D:\pkg" is tested as "D:\". The backslash asks for the
// root, since a bare "D:" means the current directory on that drive.
bool DriveExists(const std::string &drive) { return IsDirectory(drive.substr(0, 2) + "\\"); }

// The value as the line shows it: a control character as "\xNN", so that the report stays one
// line and sends nothing to a terminal but text.
std::string Shown(const std::string &value) {
  std::string text;
  // Taken as unsigned, bytes from 0x80 up pass unchanged, so UTF-8 text survives; where char is
  // signed they would be negative and count as below 0x20.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string Refused(const char *what, const std::string &value, const std::string &why) {
  return std::string(what) + " '" + Shown(value) + "' refused: " + why;
}

// A plain install directory outside the system directory, reached through no link.
std::string PathRefusal(const char *what, const std::string &path,
                        const std::string &system_directory) {
  if (const char *why = InstallPathRefusal(path, system_directory)) {
    return Refused(what, path, why);
  }
  if (PathHasLink(path)) return Refused(what, path, "it passes through a link");
  return "";
}

// Such a directory that can be made and entered: its drive is there, and whatever of its path
// exists is a directory.
std::string DirectoryRefusal(const char *what, const std::string &path,
                             const std::string &system_directory) {
  std::string refusal = PathRefusal(what, path, system_directory);
  if (!refusal.empty()) return refusal;
  if (!DriveExists(path)) return Refused(what, path, "there is no drive " + path.substr(0, 2));
  std::string obstacle = FirstObstacle(path).path;
  if (!obstacle.empty()) return Refused(what, path, "'" + obstacle + "' is no directory");
  return "";
}

}  // namespace

int ModeOfWord(const char *word) {
  // The mode is the index, so the words must stand in SourceMode's order: "MIN" matches kWords[1]
  // and gives 1.
  constexpr const char *kWords[] = {"bin", "min", "src"};
  for (int mode = kSourceBinaries; mode <= kSourceFull; ++mode) {
    if (strcasecmp(word, kWords[mode]) == 0) return mode;
  }
  return -1;
}

std::string StartArgumentsRefusal(DWORD argc, char **argv) {
  std::string words;
  for (DWORD i = 1; i < argc; ++i) words += (i > 1 ? " " : "") + std::string(argv[i]);
  return Refused("Start arguments", words,
                 "an install takes a mode, a drive and a directory, an uninstall 'remove' and "
                 "'minimal' or 'all'");
}

std::string SystemRootRefusal(const char *work) {
  return std::string(work) +
         " refused: SystemRoot cannot be read, so the system directory is "
         "not known";
}

std::string InstallRefusal(const char *mode_word, const std::string &drive,
                           const std::string &target, const std::string &system_directory) {
  int mode = ModeOfWord(mode_word);
  if (mode < 0) return Refused("Mode", mode_word, "it is not bin, min or src");
  // The form is checked first because DriveExists looks at two characters only and would take
  // "D:\x" for the drive D:.
  if (!tarvo::host::IsDriveName(drive)) {
    return Refused("Archive drive", drive, "it is not a drive letter and a colon");
  }
  if (!DriveExists(drive)) return Refused("Archive drive", drive, "there is no such drive");
  std::string refusal = DirectoryRefusal("Install directory", target, system_directory);
  if (!refusal.empty()) return refusal;
  if (!IsDirectory(system_directory)) {
    return Refused("System directory", system_directory, "it is no directory");
  }
  for (const Archive &archive : kArchives) {
    std::string path = drive + "\\" + archive.file;
    // UnpackAndRegister picks its archives by the same comparison, so the two must change
    // together: from_mode 1 is looked for in modes 1 and 2, not in 0.
    if (mode >= archive.from_mode && !IsFile(path)) {
      return Refused("Archive", path, "there is no such file");
    }
  }
  return "";
}

std::string HomeRefusal(const std::string &home, const std::string &system_directory) {
  return PathRefusal("Home", home, system_directory);
}
