// What an install lays down in its directory, so that a complete uninstall takes the whole tree
// only of a directory the install made, and of one that was there before only what the install
// put in it.
#pragma once

#include <set>
#include <string>
#include <vector>

// The record of one install, from the moment its directory has been made and entered to the
// install's end: `created` is the outermost directory that making it made (empty when it was
// there). Once the install has succeeded, Write puts in the package key the entries the install
// added, with those an earlier install recorded for the same directory, and what a complete
// uninstall may remove above the directory. An install that fails never writes: the key keeps
// the earlier record.
class InstallRecording {
 public:
  InstallRecording(std::string directory, std::string created);
  InstallRecording(const InstallRecording &) = delete;
  InstallRecording &operator=(const InstallRecording &) = delete;

  void Write();

 private:
  std::string directory_;
  std::string created_;
  bool same_place_ = false;            // the earlier record is of the same directory
  std::set<std::string> before_;       // relative paths, case folded
  std::vector<std::string> recorded_;  // an earlier install's, for the same directory
};

// Whether the recorded install made home itself, so that a complete uninstall deletes its tree.
bool InstallMadeHome(const std::string &home);

// Deletes from home, which was there before the install, what the install recorded there
// (a link on the way, or an entry that is no plain path inside home, is passed over). Returns
// the text that names what was kept.
std::string RemoveInstalledEntries(const std::string &home, const std::string &system_directory);
