// A property sheet in wizard mode over the control model: pages with their handlers, the
// navigation between them and the wizard buttons. What the user does arrives through the
// action calls (Click, Type, Select, Next, Back, Finish, Cancel); what the sheet needs of the
// screen goes through a FrontEnd.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wizard/controls.h"

class Sheet;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual int MessageBox(const std::string &text, const std::string &title, MessageStyle style) = 0;
  // A control changed while a handler runs (a line written, the progress moved).
  virtual void Repaint(const Control &) {}
  // Shows a text file (a Windows path) in a viewer of the front end's own; false when it has
  // none or cannot read the file.
  virtual bool ShowTextFile(const std::string &) { return false; }
};

// What a Next or Back handler answers.
struct Navigation {
  enum Kind { kStay, kDefault, kPage } kind = kDefault;
  int page = 0;
  static Navigation Stay() { return {kStay, 0}; }
  static Navigation Default() { return {kDefault, 0}; }
  static Navigation To(int page) { return {kPage, page}; }
};

class Page {
 public:
  Page(int template_id, std::string caption) : template_id_(template_id), caption_(caption) {}
  virtual ~Page() = default;

  int template_id() const { return template_id_; }
  const std::string &caption() const { return caption_; }
  std::vector<Control> &controls() { return controls_; }
  const std::vector<Control> &controls() const { return controls_; }
  // The first control with the id; every id the pages look up exists.
  Control &Get(int id);
  const Control *Find(int id) const;

  // The handlers; by default initialisation loads the controls and activation does nothing.
  virtual void OnInitDialog() { Load(); }
  virtual void OnSetActive() {}
  virtual Navigation OnWizardNext() { return Navigation::Default(); }
  virtual Navigation OnWizardBack() { return Navigation::Default(); }
  virtual void OnClicked(int) {}
  virtual void OnSelChange(int) {}

  void Save() { Exchange(true); }
  void Load() { Exchange(false); }

  Sheet &sheet() const { return *sheet_; }

  // Appends a line to a list, selects it and shows it at once.
  void WriteLine(int list_id, const std::string &line);
  void SetProgress(int id, int position);

 protected:
  Control &Add(Control control);
  // The members of the page to the controls (save false) or back (save true).
  virtual void Exchange(bool) {}
  void ExchangeRadio(bool save, int first_id, int *value);
  void ExchangeCheck(bool save, int id, int *value);
  void ExchangeText(bool save, int id, std::string *value);

 private:
  friend class Sheet;
  int template_id_;
  std::string caption_;
  std::vector<Control> controls_;
  Sheet *sheet_ = nullptr;
  bool initialised_ = false;
};

class Sheet {
 public:
  // The sheet's own buttons, in tab order after the page.
  static constexpr int kBackButton = 12323;
  static constexpr int kNextButton = 12324;
  static constexpr int kFinishButton = 12325;
  static constexpr int kCancelButton = 2;
  static constexpr int kHelpButton = 9;

  explicit Sheet(std::string caption);
  virtual ~Sheet() = default;

  void SetFrontEnd(FrontEnd *front_end) { front_end_ = front_end; }
  void AddPage(std::unique_ptr<Page> page);
  Page &page(int index) const { return *pages_[index]; }
  int page_count() const { return static_cast<int>(pages_.size()); }
  Page &active() const { return *pages_[active_]; }
  int active_index() const { return active_; }
  const std::string &caption() const { return caption_; }
  std::vector<Control> &buttons() { return buttons_; }
  Control &Button(int id);
  bool closed() const { return closed_; }
  bool finished() const { return finished_; }

  // Shows the first page.
  void Start();

  // The user's actions on the active page. Each is ignored when its control is disabled,
  // hidden or of another kind.
  void Click(int id);
  void Type(int id, const std::string &text);
  void Select(int id, int index);
  void Next();
  void Back();
  void Finish();
  void Cancel();

  // For the pages.
  void SetWizardButtons(bool back, bool next);
  void SetNextText(const std::string &text);
  void SetFinishText(const std::string &text);
  void SetActivePage(int index);
  int MessageBox(const std::string &text, const std::string &title, MessageStyle style);
  void Repaint(const Control &control);
  bool ShowTextFile(const std::string &path);

 private:
  void Navigate(Navigation navigation, int step);

  std::string caption_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<Control> buttons_;
  FrontEnd *front_end_ = nullptr;
  int active_ = -1;
  bool closed_ = false;
  bool finished_ = false;
};
