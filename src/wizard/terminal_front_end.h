// The terminal front end of the wizard, on libnewt: each page as one window of newt
// components, rebuilt from the control model whenever the model changes. F12 is Next (or
// Finish at the end), Esc is Cancel; the sheet's buttons are there too. Text files show in a
// scrolling text view.
#pragma once

#include "wizard/sheet.h"

class TerminalFrontEnd : public FrontEnd {
 public:
  // Whether the process has a terminal to show the screens on and take the keys from.
  static bool HasTerminal();

  // Runs the sheet until it closes. False when the terminal cannot be used.
  bool Run(Sheet &sheet);

  int MessageBox(const std::string &text, const std::string &title, MessageStyle style) override;
  void Repaint(const Control &control) override;
  bool ShowTextFile(const std::string &path) override;

 private:
  void Build();
  // The page's form, and its window unless kept for the same page drawn anew.
  void Destroy(bool keep_window = false);
  // Takes what the user changed in the components into the model, through the sheet's
  // actions, so that the pages' handlers run. True when the model changed.
  bool Sync();
  std::string Signature() const;

  Sheet *sheet_ = nullptr;
  struct State;
  State *state_ = nullptr;
};
