#include "tree_snapshot.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TreeSnapshot::TreeSnapshot(const fs::path &root, const std::vector<std::string> &left_out) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = it->path().lexically_relative(root).generic_string();
    if (std::find(left_out.begin(), left_out.end(), relative) != left_out.end()) {
      it.disable_recursion_pending();
      continue;
    }
    // A link is its target, never followed.
    if (it->is_symlink()) {
      entries_[relative] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries_[relative] = "directory";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      entries_[relative] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
}

std::vector<std::string> TreeSnapshot::ChangesSince(const TreeSnapshot &earlier) const {
  std::vector<std::string> changes;
  for (const auto &[path, content] : earlier.entries_) {
    auto now = entries_.find(path);
    if (now == entries_.end()) {
      changes.push_back("- " + path);
    } else if (now->second != content) {
      changes.push_back("~ " + path);
    }
  }
  for (const auto &[path, content] : entries_) {
    if (!earlier.entries_.count(path)) changes.push_back("+ " + path);
  }
  return changes;
}
