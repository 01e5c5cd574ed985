#include "wizard/sheet.h"

#include <algorithm>

namespace {

Control SheetButton(int id, const char *text, bool visible = true) {
  Control button;
  button.id = id;
  button.kind = ControlKind::kPushButton;
  button.text = text;
  button.visible = visible;
  return button;
}

// The radio buttons of the group that starts at `first`: those that follow it in tab order up
// to the next control that is no radio button or starts a group of its own.
template <typename Controls, typename Visit>
void ForEachRadio(Controls &controls, int first_id, Visit visit) {
  // An unknown id leaves start at the end, so nothing is visited. Otherwise the visitor gets 0 for
  // the first button, 1 for the next and so on, and this index is the value ExchangeRadio stores.
  auto start = std::find_if(controls.begin(), controls.end(),
                            [&](const Control &c) { return c.id == first_id; });
  int index = 0;
  for (auto it = start; it != controls.end(); ++it, ++index) {
    if (it->kind != ControlKind::kRadio || (it != start && it->group_start)) break;
    visit(*it, index);
  }
}

}  // namespace

Control &Page::Get(int id) {
  for (Control &control : controls_) {
    if (control.id == id) return control;
  }
  // Every id a page names is one of its own; reaching here is a programming error.
  std::abort();
}

const Control *Page::Find(int id) const {
  for (const Control &control : controls_) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

Control &Page::Add(Control control) {
  // Keeps one selection flag for each item, which Select relies on when it indexes the flags.
  control.selected.resize(control.items.size());
  controls_.push_back(std::move(control));
  // The reference holds until the next Add, which may move the controls.
  return controls_.back();
}

// Saving gives the index of the first checked button, or -1 when none is checked. Loading -1
// unchecks the whole group, since no index matches it.
void Page::ExchangeRadio(bool save, int first_id, int *value) {
  if (save) {
    *value = -1;
    ForEachRadio(controls_, first_id, [&](Control &radio, int index) {
      if (radio.checked && *value < 0) *value = index;
    });
  } else {
    ForEachRadio(controls_, first_id,
                 [&](Control &radio, int index) { radio.checked = index == *value; });
  }
}

void Page::ExchangeCheck(bool save, int id, int *value) {
  Control &box = Get(id);
  if (save) {
    *value = box.checked ? 1 : 0;
  } else {
    box.checked = *value != 0;
  }
}

void Page::ExchangeText(bool save, int id, std::string *value) {
  Control &edit = Get(id);
  if (save) {
    *value = edit.text;
  } else {
    edit.text = *value;
  }
}

// The new line is selected as the last item and repainted at once, because the handler that writes
// it has not yet returned to the front end's loop.
void Page::WriteLine(int list_id, const std::string &line) {
  Control &list = Get(list_id);
  list.AddItem(line);
  list.SelectOnly(static_cast<int>(list.items.size()) - 1);
  sheet().Repaint(list);
}

void Page::SetProgress(int id, int position) {
  Control &bar = Get(id);
  // Keeps the position a percentage: 130 becomes 100 and -5 becomes 0.
  bar.position = std::clamp(position, 0, 100);
  sheet().Repaint(bar);
}

Sheet::Sheet(std::string caption) : caption_(std::move(caption)) {
  buttons_ = {SheetButton(kBackButton, "< &Back"), SheetButton(kNextButton, "&Next >"),
              SheetButton(kFinishButton, "&Finish", false), SheetButton(kCancelButton, "Cancel"),
              SheetButton(kHelpButton, "&Help")};
}

void Sheet::AddPage(std::unique_ptr<Page> page) {
  // Set before the page can be activated, since its handlers use sheet().
  page->sheet_ = this;
  pages_.push_back(std::move(page));
}

Control &Sheet::Button(int id) {
  for (Control &button : buttons_) {
    if (button.id == id) return button;
  }
  std::abort();
}

void Sheet::Start() {
  // The sheet offers no help.
  Button(kHelpButton).visible = false;
  // At least one page must have been added, because the user actions work on the active page.
  SetActivePage(0);
}

void Sheet::SetActivePage(int index) {
  // An index outside the pages is ignored, so a default Back on the first page or Next on the last
  // stays where it is.
  if (index < 0 || index >= page_count()) return;
  active_ = index;
  Page &page = *pages_[index];
  if (!page.initialised_) {
    // Initialisation runs on the first visit, so a page that is shown again keeps its control
    // values; OnSetActive runs on every visit. The flag is set first so that a handler activating
    // this page again does not initialise it twice.
    page.initialised_ = true;
    page.OnInitDialog();
  }
  page.OnSetActive();
}

// The page's handler has already run when Save is called here, so a handler that needs the page's
// current members must call Save itself. With page 2 active, the default answer leads to page 3
// for Next and page 1 for Back, while kPage ignores the step.
void Sheet::Navigate(Navigation navigation, int step) {
  if (navigation.kind == Navigation::kStay) return;
  // A page that is left keeps what its controls show, as a page does when it loses focus.
  active().Save();
  switch (navigation.kind) {
    case Navigation::kStay:
      return;
    case Navigation::kDefault:
      SetActivePage(active_ + step);
      return;
    case Navigation::kPage:
      SetActivePage(navigation.page);
      return;
  }
}

namespace {

// Accepts null, so the result of Find can be passed straight in.
bool Usable(const Control *control) { return control && control->enabled && control->visible; }

}  // namespace

void Sheet::Click(int id) {
  if (closed_) return;
  Control *control = const_cast<Control *>(active().Find(id));
  if (!Usable(control)) return;
  if (control->kind == ControlKind::kRadio) {
    // Checking one button of a group unchecks the others.
    int first = id;
    // Finds the start of the clicked button's group by remembering the last group start seen. With
    // radios 10, 11 and 12 and the group starting at 10, a click on 12 gives 10.
    for (const Control &c : active().controls()) {
      if (c.kind == ControlKind::kRadio && c.group_start) first = c.id;
      if (c.id == id) break;
    }
    ForEachRadio(active().controls(), first,
                 [&](Control &radio, int) { radio.checked = radio.id == id; });
  } else if (control->kind == ControlKind::kCheckBox) {
    control->checked = !control->checked;
  } else if (control->kind != ControlKind::kPushButton) {
    return;
  }
  // The model is already changed, so the handler sees the new check state.
  active().OnClicked(id);
}

void Sheet::Type(int id, const std::string &text) {
  if (closed_) return;
  Control *control = const_cast<Control *>(active().Find(id));
  if (!Usable(control) || control->kind != ControlKind::kEdit || control->read_only) return;
  // Typing calls no handler; the page reads the text when it saves.
  control->text = text;
}

void Sheet::Select(int id, int index) {
  if (closed_) return;
  Control *control = const_cast<Control *>(active().Find(id));
  if (!Usable(control) || control->kind != ControlKind::kListBox) return;
  if (index < 0 || index >= static_cast<int>(control->items.size())) return;
  if (control->multiple) {
    // In a multiple-selection list a call flips one item, so callers must pass just the items that
    // changed.
    control->selected[index] = !control->selected[index];
  } else {
    control->SelectOnly(index);
  }
  active().OnSelChange(id);
}

void Sheet::Next() {
  if (closed_ || !Usable(&Button(kNextButton))) return;
  Navigate(active().OnWizardNext(), +1);
}

void Sheet::Back() {
  if (closed_ || !Usable(&Button(kBackButton))) return;
  Navigate(active().OnWizardBack(), -1);
}

void Sheet::Finish() {
  if (Usable(&Button(kFinishButton))) closed_ = true;
}

void Sheet::Cancel() {
  if (Usable(&Button(kCancelButton))) closed_ = true;
}

// Changes whether the buttons can be used, not whether they are visible.
void Sheet::SetWizardButtons(bool back, bool next) {
  Button(kBackButton).enabled = back;
  Button(kNextButton).enabled = next;
}

void Sheet::SetNextText(const std::string &text) { Button(kNextButton).text = text; }

// Turns the sheet to its end state: Back and Next disappear and Cancel is disabled, which leaves
// Finish as the way to close it.
void Sheet::SetFinishText(const std::string &text) {
  Control &finish = Button(kFinishButton);
  finish.text = text;
  finish.visible = true;
  Button(kBackButton).visible = false;
  Button(kNextButton).visible = false;
  Button(kCancelButton).enabled = false;
  finished_ = true;
}

int Sheet::MessageBox(const std::string &text, const std::string &title, MessageStyle style) {
  // Without a front end a question is answered No, so nothing is confirmed that the user has not
  // seen.
  if (!front_end_) return style == MessageStyle::kOk ? IDOK : IDNO;
  return front_end_->MessageBox(text, title, style);
}

void Sheet::Repaint(const Control &control) {
  if (front_end_) front_end_->Repaint(control);
}

bool Sheet::ShowTextFile(const std::string &path) {
  return front_end_ && front_end_->ShowTextFile(path);
}
