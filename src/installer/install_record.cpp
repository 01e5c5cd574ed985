#include "installer/install_record.h"

#include "host/files.h"
#include "installer/directories.h"
#include "installer/package_key.h"
#include "platform/host_state.h"

namespace {

namespace tp = tarvo::platform;

// So many characters of names are told of what an uninstall kept; the rest is "...".
constexpr size_t kNamedLength = 1000;

// A relative path below another one, which may be empty.
std::string BelowRelative(const std::string &directory, const std::string &relative) {
  if (relative.empty()) return directory;
  return directory.empty() ? relative : Below(directory, relative);
}

// Every entry below directory\relative, as a path relative to directory.
void ListTree(const std::string &directory, const std::string &relative,
              std::set<std::string> *paths) {
  for (const DirectoryEntry &entry : ListDirectory(BelowRelative(directory, relative))) {
    std::string path = BelowRelative(relative, entry.name);
    paths->insert(tp::FoldCase(path));
    if (entry.is_directory) ListTree(directory, path, paths);
  }
}

// The entries below directory\relative that were not there before, each where its parent was:
// a new directory is named, not what it holds.
void AddNewEntries(const std::string &directory, const std::string &relative,
                   const std::set<std::string> &before, std::set<std::string> *known,
                   std::vector<std::string> *entries) {
  for (const DirectoryEntry &entry : ListDirectory(BelowRelative(directory, relative))) {
    std::string path = BelowRelative(relative, entry.name);
    std::string folded = tp::FoldCase(path);
    if (!before.count(folded)) {
      if (known->insert(folded).second) entries->push_back(path);
    } else if (entry.is_directory) {
      AddNewEntries(directory, path, before, known, entries);
    }
  }
}

}  // namespace

InstallRecording::InstallRecording(std::string directory, std::string created)
    : directory_(std::move(directory)), created_(std::move(created)) {
  InstallRecord earlier;
  same_place_ =
      created_.empty() && ReadInstallRecord(&earlier) && SamePath(earlier.directory, directory_);
  if (same_place_) recorded_ = earlier.entries;
  if (created_.empty()) ListTree(directory_, "", &before_);
}

void InstallRecording::Write() {
  // What a later uninstall may remove above Home: what this install made, or what an earlier
  // one made for the same directory.
  if (!created_.empty()) {
    WriteCreatedDirectory(created_);
  } else if (!same_place_) {
    WriteCreatedDirectory("");
  }
  InstallRecord record{directory_, recorded_};
  std::set<std::string> known;
  for (const std::string &entry : recorded_) known.insert(tp::FoldCase(entry));
  AddNewEntries(directory_, "", before_, &known, &record.entries);
  WriteInstallRecord(record);
}

bool InstallMadeHome(const std::string &home) {
  InstallRecord record;
  return ReadInstallRecord(&record) && SamePath(record.directory, home) &&
         PathIsWithin(home, ReadCreatedDirectory());
}

std::string RemoveInstalledEntries(const std::string &home, const std::string &system_directory) {
  InstallRecord record;
  if (ReadInstallRecord(&record) && SamePath(record.directory, home)) {
    for (const std::string &entry : record.entries) {
      std::string path = Below(home, entry);
      std::string parent = path.substr(0, path.find_last_of('\\'));
      if (!IsAcceptableInstallPath(path, system_directory) || PathHasLink(parent)) continue;
      DWORD attributes = GetFileAttributes(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteDirectoryTree(path.c_str());
      } else {
        DeleteFile(path.c_str());
      }
    }
  }
  std::string names;
  for (const DirectoryEntry &entry : ListDirectory(home)) {
    if (names.size() > kNamedLength) {
      names += ", ...";
      break;
    }
    names += (names.empty() ? "" : ", ") + entry.name;
  }
  std::string text = "Kept '" + home + "', which was there before the install";
  if (!names.empty()) text += ", and in it what the install did not lay down: " + names;
  return text;
}
