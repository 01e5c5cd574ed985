// Drives the wizard's sheet as a user would, by script: click, type, select, next, back and
// the answers to message boxes; what it shows is read back through page, text, boxes and
// lines.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "wizard/install_sheet.h"

struct ShownBox {
  std::string text;
  std::string title;
  MessageStyle style;
};

class ScriptDriver : public FrontEnd {
 public:
  ScriptDriver() { sheet_.SetFrontEnd(this); }

  // The sheet counts the archives when the driver is made; Start shows the first page.
  CInstallSheet &Start() {
    sheet_.Start();
    return sheet_;
  }
  CInstallSheet &sheet() { return sheet_; }

  void Click(int id) { sheet_.Click(id); }
  void Type(int id, const std::string &text) { sheet_.Type(id, text); }
  // Selects (or, in a multiple-selection list, toggles) the entry with the text.
  void Select(int id, const std::string &item);
  void Next() { sheet_.Next(); }
  void Back() { sheet_.Back(); }
  // The answer to the next Yes/No question.
  void Answer(int answer) { answers_.push_back(answer); }

  const std::string &Page() const { return sheet_.active().caption(); }
  int PageIndex() const { return sheet_.active_index(); }
  const Control &Get(int id) const;
  std::vector<std::string> Lines(int id = kMessageList) const { return Get(id).items; }
  const std::vector<ShownBox> &boxes() const { return boxes_; }
  // The boxes shown since the last call.
  std::vector<ShownBox> TakeBoxes();

  int MessageBox(const std::string &text, const std::string &title, MessageStyle style) override;

 private:
  CInstallSheet sheet_;
  std::deque<int> answers_;
  std::vector<ShownBox> boxes_;
  size_t taken_ = 0;
};
