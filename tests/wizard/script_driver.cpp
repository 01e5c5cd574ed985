/*
 * Turns a script's item texts into list indexes and records each message box the sheet shows,
 * answering questions from a queue that the test must fill beforehand.
 */
#include "script_driver.h"

#include <algorithm>

void ScriptDriver::Select(int id, const std::string &item) {
  const Control &list = Get(id);
  auto found = std::find(list.items.begin(), list.items.end(), item);
  // On failure this returns from the function, so the sheet never receives an index past the end.
  ASSERT_NE(found, list.items.end()) << item << " is not in list " << id;
  sheet_.Select(id, static_cast<int>(found - list.items.begin()));
}

const Control &ScriptDriver::Get(int id) const {
  const Control *control = sheet_.active().Find(id);
  if (!control) {
    ADD_FAILURE() << "no control " << id << " on " << Page();
    // Static, because the returned reference must outlive the call.
    static const Control none;
    return none;
  }
  return *control;
}

std::vector<ShownBox> ScriptDriver::TakeBoxes() {
  std::vector<ShownBox> taken(boxes_.begin() + static_cast<long>(taken_), boxes_.end());
  taken_ = boxes_.size();
  return taken;
}

int ScriptDriver::MessageBox(const std::string &text, const std::string &title,
                             MessageStyle style) {
  boxes_.push_back({text, title, style});
  if (style == MessageStyle::kOk) return IDOK;
  // IDNO lets the script carry on after the failure is recorded.
  if (answers_.empty()) {
    ADD_FAILURE() << "unanswered question: " << text;
    return IDNO;
  }
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}
