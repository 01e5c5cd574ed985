/*
 * Keeps a list box's entries and their selection flags in step: both vectors grow and empty
 * together, so one index means the same entry in each.
 */
#include "wizard/controls.h"

void Control::ClearItems() {
  items.clear();
  selected.clear();
}

void Control::AddItem(const std::string &item) {
  items.push_back(item);
  selected.push_back(false);
}

void Control::SelectOnly(int index) {
  // Drops any earlier selection first; an index out of range therefore leaves nothing selected.
  selected.assign(items.size(), false);
  if (index >= 0 && index < static_cast<int>(items.size())) selected[index] = true;
}

int Control::SelectedIndex() const {
  for (size_t i = 0; i < selected.size(); ++i) {
    if (selected[i]) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> Control::SelectedItems() const {
  std::vector<std::string> chosen;
  for (size_t i = 0; i < items.size(); ++i) {
    if (selected[i]) chosen.push_back(items[i]);
  }
  return chosen;
}
