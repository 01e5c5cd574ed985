// The terminal front end of the wizard, on libnewt: each page as one window of newt
// components, rebuilt from the control model whenever the model changes. F12 is Next (or
// Finish at the end); the sheet's buttons are there too.
#pragma once

#include "wizard/sheet.h"

class TerminalFrontEnd : public FrontEnd {
 public:
  // Runs the sheet until it closes. False when the terminal cannot be used.
  bool Run(Sheet &sheet);

  int MessageBox(const std::string &text, const std::string &title, MessageStyle style) override;
  void Repaint(const Control &control) override;

 private:
  void Build();
  void Destroy();
  // Takes what the user changed in the components into the model, through the sheet's
  // actions, so that the pages' handlers run. True when the model changed.
  bool Sync();
  std::string Signature() const;

  Sheet *sheet_ = nullptr;
  struct State;
  State *state_ = nullptr;
};
