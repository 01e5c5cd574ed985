// A directory tree as it stands: every directory, every file with its bytes and every link with
// its target, for tests that prove a run left a host as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

class TreeSnapshot {
 public:
  // Everything below root except the entries of left_out (paths relative to root, written with
  // '/') and what lies below them.
  TreeSnapshot(const std::filesystem::path &root, const std::vector<std::string> &left_out);

  // What differs in this snapshot from an earlier one, a line for each path: "+ path" for one
  // that has come, "- path" for one that has gone, "~ path" for one whose kind, bytes or link
  // target changed. Empty when the two are the same.
  std::vector<std::string> ChangesSince(const TreeSnapshot &earlier) const;

 private:
  std::map<std::string, std::string> entries_;  // relative path -> its kind and content
};
