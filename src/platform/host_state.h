// Host state: one directory stands for the hosts of a network, $TARVO_ROOT/hosts/<host>/,
// with each host's registry and event log below it. The programs keep Windows names and paths;
// this layer resolves hosts and maps names into that tree so that no name can leave it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace tarvo::platform {

// $TARVO_ROOT, else $XDG_STATE_HOME/tarvo, else ~/.local/state/tarvo; always absolute.
std::filesystem::path HostStateRoot();

// The local host's name: $TARVO_HOST, else the system's host name.
std::string LocalHostName();

// A name that can stand for a host: not empty, not "." or "..", at most 255 bytes, and no
// path character (\ / : * ? " < > |) or control character.
bool IsValidHostName(std::string_view name);

// ASCII letters in lower case: host and key names compare without regard to case.
std::string FoldCase(std::string_view text);

struct HostDirectory {
  std::string name;           // as the caller gave it
  std::filesystem::path dir;  // HostStateRoot()/hosts/<name in lower case>
};

// Resolves a machine name as the programs pass it: null or "" for the local host, else
// "\\host" or "host". The local host's directory is made on demand; another host can be
// reached only when its directory exists (ERROR_BAD_NETPATH), and a name that is not a valid
// host name is refused (ERROR_INVALID_NAME).
DWORD ResolveHost(const char *machine, HostDirectory *out);

// The directory entry that stands for one Windows name: letters folded to lower case, and
// every byte other than a-z, 0-9, '-', '_' and space written as %XX (upper-case hex). A
// mapped name thus never holds '.', a separator or anything that differs only by case.
std::string MapName(std::string_view name);

// The reverse of MapName (in lower case); a malformed %XX stays as it is.
std::string UnmapName(std::string_view entry);

// Splits a relative Windows path "A\B\C" into its names; an empty path has none. Empty names
// (a leading, trailing or doubled backslash), "." and ".." are refused: ERROR_BAD_PATHNAME.
DWORD SplitWindowsPath(std::string_view path, std::vector<std::string> *names);

// A text as one field of a tab-separated line: backslash, tab, line feed and carriage return
// become \\, \t, \n and \r; every other byte (a '%' too) stays as it is.
std::string EscapeField(std::string_view text);

// The reverse of EscapeField; false for a backslash that starts no known escape.
bool UnescapeField(std::string_view field, std::string *text);

// True for an existing directory (a link to one included).
bool IsDirectory(const std::filesystem::path &dir);

// Makes a directory and its parents; ERROR_SUCCESS or the Windows code of the failure.
DWORD CreateDirectories(const std::filesystem::path &dir);

// Writes a whole file through a temporary file in the same directory and a rename, so that
// a reader, or another process writing the same file, sees one whole content or the other.
// The temporary file's name starts with ".tmp.".
DWORD WriteFileAtomically(const std::filesystem::path &file, std::string_view content);

// Appends data to a file (made when missing) in one locked write, so that what several
// processes append at once never interleaves.
DWORD AppendToFile(const std::filesystem::path &file, std::string_view data);

// Reads a whole file; ERROR_FILE_NOT_FOUND when it is not there.
DWORD ReadWholeFile(const std::filesystem::path &file, std::string *content);

}  // namespace tarvo::platform
