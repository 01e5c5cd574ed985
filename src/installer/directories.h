// Directory routines of the installer service and the setup wizard, over Windows paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Makes a directory with all its missing parents. True when it exists afterwards.
// *created, when given, receives the outermost directory that this call made (empty when it
// made none), so that an uninstall removes only what an install created.
bool CreateDirectoryPath(const char *path, std::string *created = nullptr);

// Deletes a directory with everything in it. A link inside is removed as the link, never
// followed; when path cannot be made current, nothing inside it is deleted. Failures are
// ignored.
void DeleteDirectoryTree(const char *path);

// Removes path, then each directory above it that has become empty, up to and including
// `outermost` (compared without regard to case); none above path when outermost is empty or
// does not hold path. Failures are ignored.
void RemoveEmptyParentDirectories(const char *path, std::string_view outermost);

// Why a path may not serve as an install directory, or null when it may: it must be
// "X:\name..." (absolute, on a drive, with backslashes only), with no "." or ".." names, not a
// drive root, at most 259 characters, and neither the system directory nor a directory that
// holds it (system_directory empty: not known, not checked).
const char *InstallPathRefusal(std::string_view path, std::string_view system_directory);

inline bool IsAcceptableInstallPath(std::string_view path, std::string_view system_directory) {
  return !InstallPathRefusal(path, system_directory);
}

// Whether inner is outer or lies below it (case ignored, '/' as '\\'); false for an empty
// outer.
bool PathIsWithin(std::string_view inner, std::string_view outer);

// The first name on the way to an absolute path, from the drive root down to the path itself,
// that exists as a link or as anything but a directory: that name's path, and whether it is a
// link. An empty path when every name that exists is a plain directory.
struct PathObstacle {
  std::string path;
  bool is_link = false;
};
PathObstacle FirstObstacle(std::string_view path);

// Whether the path itself, or a directory on the way to it, is a link.
inline bool PathHasLink(std::string_view path) { return FirstObstacle(path).is_link; }

// Whether two paths name the same directory (case ignored, '/' as '\\', a trailing separator
// aside).
bool SamePath(std::string_view a, std::string_view b);

// name below directory, with one backslash between them.
std::string Below(const std::string &directory, const std::string &name);

// The entries of a directory ("." and ".." left out), in the order they are listed; none
// when it cannot be listed.
struct DirectoryEntry {
  std::string name;
  bool is_directory;  // and no link: a link is never entered
};
std::vector<DirectoryEntry> ListDirectory(const std::string &directory);
