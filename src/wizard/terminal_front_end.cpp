#include "wizard/terminal_front_end.h"

#include <fcntl.h>
#include <newt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "host/drives.h"
#include "platform/last_error.h"

namespace {

constexpr int kWidth = 76;
constexpr int kTextWidth = kWidth - 4;
constexpr int kIndent = 4;  // the lines placed under a control
constexpr int kListHeight = 6;
constexpr int kTickMs = 100;
constexpr int kTabStop = 8;
// The mark of a check box or radio button that cannot be chosen and is not chosen.
constexpr char kUnavailableMark = '-';

// The label of a control as the terminal shows it: "&" marks a key and is not shown.
std::string Label(const std::string &text) {
  // Every "&" is dropped: "< &Back" becomes "< Back".
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

// A line cut at spaces into pieces of at most width characters.
void Wrap(std::string line, int width, std::vector<std::string> *lines) {
  while (static_cast<int>(line.size()) > width) {
    size_t cut = line.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    lines->push_back(line.substr(0, cut));
    line.erase(0, cut + (line[cut] == ' ' ? 1 : 0));
  }
  lines->push_back(line);
}

// A text's lines as the screen shows them: carriage returns dropped, the cells that runs of
// tabs separate set in columns (the pages line them up with tab stops, which a proportional
// font fills), each line wrapped at width.
std::vector<std::string> TextLines(const std::string &text, int width) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      rows.emplace_back(1);
    } else if (c == '\t') {
      if (i == 0 || text[i - 1] != '\t') rows.back().emplace_back();
    } else {
      rows.back().back() += c;
    }
  }
  std::vector<size_t> widths;
  for (const auto &cells : rows) {
    for (size_t k = 0; k + 1 < cells.size(); ++k) {
      if (widths.size() <= k) widths.resize(k + 1);
      widths[k] = std::max(widths[k], cells[k].size());
    }
  }
  std::vector<std::string> lines;
  for (const auto &cells : rows) {
    std::string line;
    for (size_t k = 0; k < cells.size(); ++k) {
      line += cells[k];
      if (k + 1 < cells.size()) line += std::string(widths[k] - cells[k].size() + 1, ' ');
    }
    Wrap(line, width, &lines);
  }
  return lines;
}

bool IsText(const Control &c) {
  return c.kind == ControlKind::kStatic || c.kind == ControlKind::kGroupBox ||
         c.kind == ControlKind::kPicture || (c.kind == ControlKind::kEdit && c.read_only);
}

// What a text control shows: an edit's text is data, a static's a label.
std::string ShownText(const Control &c) {
  return c.kind == ControlKind::kEdit ? c.text : Label(c.text);
}

// A control where the page places it.
struct Placement {
  size_t index;  // in the page's control list
  int left;
  int width;                       // of the room it has
  std::string label;               // a box's text, with the label placed beside it
  std::vector<std::string> lines;  // a text control's
  int rows;
};

// The page's visible controls from top to bottom: in tab order, each followed by the
// controls placed under it; a label placed beside a box goes into the box's text.
std::vector<Placement> Layout(const std::vector<Control> &controls) {
  std::vector<Placement> placed;
  auto place = [&](size_t i, int left) {
    const Control &c = controls[i];
    Placement p{i, left, kTextWidth - (left - 1), Label(c.text), {}, 1};
    for (const Control &label : controls) {
      if (label.visible && label.beside && label.beside == c.id && IsText(label)) {
        p.label += (p.label.empty() ? "" : " ") + ShownText(label);
      }
    }
    if (IsText(c)) {
      p.lines = TextLines(ShownText(c), p.width);
      p.rows = static_cast<int>(p.lines.size());
    } else if (c.kind == ControlKind::kListBox) {
      p.rows = kListHeight;
    }
    placed.push_back(std::move(p));
  };
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control &c = controls[i];
    if (!c.visible || c.beside || c.under) continue;
    // A disabled push button is left out, as the sheet's own are.
    if (c.kind == ControlKind::kPushButton && !c.enabled) continue;
    place(i, 1);
    for (size_t k = 0; k < controls.size(); ++k) {
      if (controls[k].visible && controls[k].under && controls[k].under == c.id) {
        place(k, 1 + kIndent);
      }
    }
  }
  return placed;
}

// The window's rows: the page's, then a blank row and the sheet's buttons, within the screen.
int WindowHeight(const std::vector<Placement> &placed) {
  int cols = 80, rows = 24;
  newtGetScreenSize(&cols, &rows);
  int body = 0;
  for (const Placement &p : placed) body += p.rows;
  return std::min(body + 2, rows - 4);
}

// The key of a list's entry in its newt component.
void *EntryKey(size_t index) { return reinterpret_cast<void *>(index + 1); }
size_t EntryIndex(const void *key) { return reinterpret_cast<size_t>(key) - 1; }

// A check box or radio button that cannot be chosen, in newt's disabled colours; unless it is
// chosen its mark is a dash, so that it reads as unavailable without colour too.
void DrawUnavailable(newtComponent co, bool checked) {
  newtCheckboxSetFlags(co, NEWT_FLAG_DISABLED, NEWT_FLAGS_SET);
  if (!checked) newtCheckboxSetValue(co, kUnavailableMark);
}

// An entry of a list of multiple selection as shown: its mark, which reads without colour,
// then its text.
std::string MarkedEntry(const std::string &item, bool marked) {
  return (marked ? "[*] " : "[ ] ") + item;
}

// Which of a multiple-selection list's `count` entries are selected.
std::vector<bool> Marked(newtComponent co, size_t count) {
  int n = 0;
  void **keys = newtListboxGetSelection(co, &n);
  std::vector<bool> marked(count, false);
  for (int k = 0; k < n; ++k) {
    if (size_t index = EntryIndex(keys[k]); index < count) marked[index] = true;
  }
  free(keys);
  return marked;
}

// A multiple-selection list: its component, entries and their selection as last shown.
struct ChoiceList {
  newtComponent co = nullptr;
  std::vector<std::string> items;
  std::vector<bool> marked;
};

// newt moves the cursor on past the entry that Space toggles: it goes back to that entry, so
// that the next key acts from there, and the entry shows its new mark at once.
void FollowToggle(newtComponent co, void *data) {
  auto *marks = static_cast<ChoiceList *>(data);
  // Taken first: setting the cursor calls back here.
  std::vector<bool> before = marks->marked;
  marks->marked = Marked(co, before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    if (marks->marked[k] == before[k]) continue;
    newtListboxSetEntry(co, static_cast<int>(k),
                        MarkedEntry(marks->items[k], marks->marked[k]).c_str());
    newtListboxSetCurrent(co, static_cast<int>(k));
  }
}

// A list of multiple selection: Space toggles the entry under the cursor.
newtComponent NewChoiceList(const Control &c, int left, int row, int width, ChoiceList *list) {
  newtComponent co =
      newtListbox(left, row, kListHeight, NEWT_FLAG_SCROLL | NEWT_FLAG_BORDER | NEWT_FLAG_MULTIPLE);
  newtListboxSetWidth(co, width);
  for (size_t k = 0; k < c.items.size(); ++k) {
    newtListboxAppendEntry(co, MarkedEntry(c.items[k], c.selected[k]).c_str(), EntryKey(k));
    if (c.selected[k]) newtListboxSelectItem(co, EntryKey(k), NEWT_FLAGS_SET);
  }
  *list = {co, c.items, c.selected};
  newtComponentAddCallback(co, FollowToggle, list);
  return co;
}

// A list of single selection: the selected entry is its cursor.
newtComponent NewSingleList(const Control &c, int left, int row, int width) {
  newtComponent co = newtListbox(left, row, kListHeight, NEWT_FLAG_SCROLL | NEWT_FLAG_BORDER);
  newtListboxSetWidth(co, width);
  for (size_t k = 0; k < c.items.size(); ++k) {
    newtListboxAppendEntry(co, c.items[k].c_str(), EntryKey(k));
  }
  if (int current = c.SelectedIndex(); current >= 0) newtListboxSetCurrent(co, current);
  return co;
}

// A file's text for a text view: carriage returns dropped, tabs to their stops.
std::string ViewText(std::istream &in) {
  std::string text;
  size_t column = 0;
  for (char c; in.get(c);) {
    if (c == '\r') continue;
    if (c == '\t') {
      do {
        text += ' ';
      } while (++column % kTabStop);
      continue;
    }
    text += c;
    column = c == '\n' ? 0 : column + 1;
  }
  return text;
}

}  // namespace

bool TerminalFrontEnd::HasTerminal() {
  // The screen goes to standard output; the keys come from standard input, or from the
  // process's terminal when that is no terminal.
  if (!isatty(STDOUT_FILENO)) return false;
  if (isatty(STDIN_FILENO)) return true;
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  close(tty);
  return true;
}

struct TerminalFrontEnd::State {
  newtComponent form = nullptr;
  bool window = false;
  // The components of the page's controls, by index in the page's control list.
  std::map<size_t, newtComponent> components;
  std::map<size_t, int> list_current;         // a single-selection list's cursor when built
  std::map<size_t, ChoiceList> choice_lists;  // the lists of multiple selection
  std::map<newtComponent, int> buttons;       // component -> control id (page or sheet)
  std::string signature;
  int page = -1;
  int height = 0;  // of the window

  // The page shown and the control that has the focus there: its index in the page's
  // control list, or the id of the button; and the entry each multiple-selection list's
  // cursor is on, by the list's index.
  struct Focus {
    int page = -1;
    size_t index = SIZE_MAX;
    int id = 0;
    std::map<size_t, const void *> cursors;
  };
  Focus CurrentFocus() const;
  // A new form in the window: a window of its own titled `title`, or the window kept and
  // cleared.
  void OpenForm(const std::string &title, int rows, bool keep_window);
  // The page's controls from the top row down, as far as the window holds them; the first
  // that can take the focus.
  newtComponent AddControls(const std::vector<Control> &controls,
                            const std::vector<Placement> &placed);
  // The component that shows a control, or null for a text.
  newtComponent NewComponent(const Control &c, const Placement &p, int row,
                             newtComponent *previous_radio);
  // The sheet's buttons along the window's last row.
  void AddSheetButtons(const std::vector<Control> &sheet_buttons);
  // The focus and the lists' cursors back where they were on the same page, else the focus
  // on `first`.
  void RestoreFocus(const Focus &focus, int shown_page, newtComponent first);
};

TerminalFrontEnd::State::Focus TerminalFrontEnd::State::CurrentFocus() const {
  Focus focus;
  if (!form) return focus;
  newtComponent current = newtFormGetCurrent(form);
  for (auto [i, co] : components) {
    if (co == current) focus.index = i;
  }
  if (auto b = buttons.find(current); b != buttons.end()) focus.id = b->second;
  for (const auto &[i, list] : choice_lists) focus.cursors[i] = newtListboxGetCurrent(list.co);
  focus.page = page;
  return focus;
}

void TerminalFrontEnd::State::OpenForm(const std::string &title, int rows, bool keep_window) {
  if (!keep_window) {
    newtCenteredWindow(kWidth, rows, title.c_str());
    window = true;
    height = rows;
  }
  form = newtForm(nullptr, nullptr, 0);
  newtFormAddHotKey(form, NEWT_KEY_F12);
  newtFormAddHotKey(form, NEWT_KEY_ESCAPE);
  if (keep_window) {
    std::string blank(kWidth, ' ');
    for (int r = 0; r < rows; ++r) newtFormAddComponent(form, newtLabel(0, r, blank.c_str()));
  }
}

newtComponent TerminalFrontEnd::State::AddControls(const std::vector<Control> &controls,
                                                   const std::vector<Placement> &placed) {
  int row = 0;
  newtComponent previous_radio = nullptr;
  newtComponent first_focus = nullptr;
  for (const Placement &p : placed) {
    const Control &c = controls[p.index];
    if (row >= height - 2) break;
    newtComponent co = NewComponent(c, p, row, &previous_radio);
    if (!co) {
      for (const std::string &line : p.lines) {
        if (row >= height - 2) break;
        newtFormAddComponent(form, newtLabel(p.left, row++, line.c_str()));
      }
      continue;
    }
    row += p.rows;
    components[p.index] = co;
    newtFormAddComponent(form, co);
    if (!first_focus && c.enabled && c.kind != ControlKind::kProgress) first_focus = co;
  }
  return first_focus;
}

newtComponent TerminalFrontEnd::State::NewComponent(const Control &c, const Placement &p, int row,
                                                    newtComponent *previous_radio) {
  newtComponent co = nullptr;
  switch (c.kind) {
    case ControlKind::kStatic:
    case ControlKind::kGroupBox:
    case ControlKind::kPicture:
      break;
    case ControlKind::kRadio:
      if (c.group_start) *previous_radio = nullptr;
      // A button that cannot be chosen stays out of newt's group, which would take its mark
      // for the group's choice.
      co = newtRadiobutton(p.left, row, p.label.c_str(), c.checked,
                           c.enabled ? *previous_radio : nullptr);
      if (c.enabled) {
        *previous_radio = co;
      } else {
        DrawUnavailable(co, c.checked);
      }
      break;
    case ControlKind::kCheckBox:
      co = newtCheckbox(p.left, row, p.label.c_str(), c.checked ? '*' : ' ', nullptr, nullptr);
      if (!c.enabled) DrawUnavailable(co, c.checked);
      break;
    case ControlKind::kEdit:
      if (c.read_only) break;
      co = newtEntry(p.left, row, c.text.c_str(), p.width, nullptr,
                     NEWT_FLAG_SCROLL | (c.password ? NEWT_FLAG_PASSWORD : 0) |
                         (c.enabled ? 0 : NEWT_FLAG_DISABLED));
      break;
    case ControlKind::kListBox:
      if (c.multiple) {
        co = NewChoiceList(c, p.left, row, p.width, &choice_lists[p.index]);
      } else {
        co = NewSingleList(c, p.left, row, p.width);
        list_current[p.index] = std::max(c.SelectedIndex(), 0);
      }
      if (!c.enabled) newtComponentTakesFocus(co, 0);
      break;
    case ControlKind::kProgress:
      co = newtScale(p.left, row, p.width, 100);
      newtScaleSet(co, static_cast<unsigned long long>(c.position));
      break;
    case ControlKind::kPushButton:
      co = newtCompactButton(p.left, row, p.label.c_str());
      buttons[co] = c.id;
      break;
  }
  return co;
}

void TerminalFrontEnd::State::AddSheetButtons(const std::vector<Control> &sheet_buttons) {
  int left = 1;
  for (const Control &b : sheet_buttons) {
    if (!b.visible || !b.enabled) continue;
    std::string text = Label(b.text);
    newtComponent co = newtCompactButton(left, height - 1, text.c_str());
    left += static_cast<int>(text.size()) + 5;
    buttons[co] = b.id;
    newtFormAddComponent(form, co);
  }
}

void TerminalFrontEnd::State::RestoreFocus(const Focus &focus, int shown_page,
                                           newtComponent first) {
  bool same_page = focus.page == shown_page;
  for (auto [i, cursor] : focus.cursors) {
    // An entry that is no longer there leaves the cursor on the first.
    if (auto list = choice_lists.find(i); same_page && list != choice_lists.end() && cursor) {
      newtListboxSetCurrentByKey(list->second.co, const_cast<void *>(cursor));
    }
  }
  newtComponent target = first;
  if (same_page && components.count(focus.index) && components[focus.index]) {
    target = components[focus.index];
  } else if (same_page && focus.id) {
    for (auto [co, id] : buttons) {
      if (id == focus.id) target = co;
    }
  }
  if (target) newtFormSetCurrent(form, target);
}

// Writes the active page and its controls and the sheet's buttons into one string, so that a
// single comparison shows whether a handler changed anything visible.
std::string TerminalFrontEnd::Signature() const {
  std::string out = std::to_string(sheet_->active_index()) + "\n";
  auto add = [&](const Control &c) {
    out += std::to_string(c.id) + c.text + (c.enabled ? "E" : "e") + (c.visible ? "V" : "v") +
           (c.checked ? "C" : "c") + std::to_string(c.position);
    for (size_t i = 0; i < c.items.size(); ++i) out += c.items[i] + (c.selected[i] ? "*" : "-");
    out += "\n";
  };
  for (const Control &c : sheet_->active().controls()) add(c);
  for (const Control &c : sheet_->buttons()) add(c);
  return out;
}

void TerminalFrontEnd::Destroy(bool keep_window) {
  if (state_->form) newtFormDestroy(state_->form);
  if (state_->window && !keep_window) newtPopWindow();
  state_->form = nullptr;
  state_->window = state_->window && keep_window;
  state_->components.clear();
  state_->list_current.clear();
  state_->choice_lists.clear();
  state_->buttons.clear();
}

void TerminalFrontEnd::Build() {
  // The focus stays on the same control when the same page is shown again.
  State::Focus focus = state_->CurrentFocus();
  Page &page = sheet_->active();
  std::vector<Placement> placed = Layout(page.controls());
  int height = WindowHeight(placed);
  // The same page drawn anew keeps its window, cleared: a window that opens throws away the
  // keys typed ahead.
  bool keep = state_->window && state_->page == sheet_->active_index() && state_->height == height;
  Destroy(keep);
  state_->OpenForm(sheet_->caption() + " - " + page.caption(), height, keep);
  newtComponent first_focus = state_->AddControls(page.controls(), placed);
  state_->AddSheetButtons(sheet_->buttons());
  state_->RestoreFocus(focus, sheet_->active_index(), first_focus);
  state_->page = sheet_->active_index();
  newtFormSetTimer(state_->form, kTickMs);
  newtDrawForm(state_->form);
  newtRefresh();
  state_->signature = Signature();
}

bool TerminalFrontEnd::Sync() {
  Page &page = sheet_->active();
  auto &controls = page.controls();
  // Act on copies of what the components show: a handler may change the model under us.
  std::vector<std::pair<size_t, newtComponent>> shown(state_->components.begin(),
                                                      state_->components.end());
  // What is typed stays in its entry; only what the handlers change calls for a new form.
  for (auto [i, co] : shown) {
    if (i >= controls.size() || !co || controls[i].kind != ControlKind::kEdit) continue;
    if (const char *text = newtEntryGetValue(co); text && controls[i].text != text) {
      sheet_->Type(controls[i].id, text);
    }
  }
  state_->signature = Signature();
  for (auto [i, co] : shown) {
    if (i >= controls.size() || !co) continue;
    Control &c = controls[i];
    int id = c.id;
    switch (c.kind) {
      case ControlKind::kCheckBox:
        if ((newtCheckboxGetValue(co) == '*') != c.checked) sheet_->Click(id);
        break;
      case ControlKind::kRadio:
        if (newtRadioGetCurrent(co) == co && !c.checked) sheet_->Click(id);
        break;
      case ControlKind::kListBox:
        if (c.multiple) {
          std::vector<bool> now = Marked(co, c.items.size());
          for (size_t k = 0; k < now.size(); ++k) {
            if (k < controls[i].selected.size() && now[k] != controls[i].selected[k]) {
              sheet_->Select(id, static_cast<int>(k));
            }
          }
        } else if (void *key = newtListboxGetCurrent(co)) {
          int index = static_cast<int>(EntryIndex(key));
          if (index != state_->list_current[i]) {
            state_->list_current[i] = index;
            sheet_->Select(id, index);
          }
        }
        break;
      default:
        break;
    }
  }
  return Signature() != state_->signature;
}

bool TerminalFrontEnd::Run(Sheet &sheet) {
  sheet_ = &sheet;
  State state;
  state_ = &state;
  if (newtInit() != 0) return false;
  newtCls();
  newtPushHelpLine(" <Tab> moves  <Space> chooses  <Enter> presses  <F12> Next  <Esc> Cancel");
  sheet.SetFrontEnd(this);
  sheet.Start();
  Build();
  while (!sheet.closed()) {
    newtExitStruct exit{};
    newtFormRun(state.form, &exit);
    bool changed = Sync();
    if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY && exit.u.key == NEWT_KEY_F12) {
      if (sheet.finished()) {
        sheet.Finish();
      } else {
        sheet.Next();
      }
      changed = true;
    } else if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY && exit.u.key == NEWT_KEY_ESCAPE) {
      sheet.Cancel();
      changed = true;
    } else if (exit.reason == newtExitStruct::NEWT_EXIT_COMPONENT) {
      auto found = state.buttons.find(exit.u.co);
      if (found != state.buttons.end()) {
        switch (found->second) {
          case Sheet::kBackButton:
            sheet.Back();
            break;
          case Sheet::kNextButton:
            sheet.Next();
            break;
          case Sheet::kFinishButton:
            sheet.Finish();
            break;
          case Sheet::kCancelButton:
            sheet.Cancel();
            break;
          default:
            sheet.Click(found->second);
            break;
        }
        changed = true;
      }
    } else if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR) {
      break;
    }
    if (changed && !sheet.closed()) Build();
  }
  Destroy();
  newtFinished();
  sheet.SetFrontEnd(nullptr);
  state_ = nullptr;
  return true;
}

int TerminalFrontEnd::MessageBox(const std::string &text, const std::string &title,
                                 MessageStyle style) {
  std::string shown_title = title, shown_text;
  for (char c : text) {
    if (c != '\r') shown_text += c;
  }
  if (style == MessageStyle::kOk) {
    // The text is passed through "%s", so a percent sign in it is shown as it is and not read as a
    // format.
    newtWinMessage(shown_title.data(), const_cast<char *>("Ok"), const_cast<char *>("%s"),
                   shown_text.c_str());
    return IDOK;
  }
  int answer =
      newtWinChoice(shown_title.data(), const_cast<char *>("Yes"), const_cast<char *>("No"),
                    const_cast<char *>("%s"), shown_text.c_str());
  // newt answers 1 for the first button. Every other result, such as leaving the box without
  // pressing a button, counts as No.
  return answer == 1 ? IDYES : IDNO;
}

bool TerminalFrontEnd::ShowTextFile(const std::string &path) {
  tarvo::host::MappedPath mapped;
  if (tarvo::host::MapWindowsPath(path, &mapped) != ERROR_SUCCESS || !mapped.exists) {
    return false;
  }
  std::ifstream in(mapped.real, std::ios::binary);
  if (!in) return false;
  std::string text = ViewText(in);
  int cols = 80, rows = 24;
  newtGetScreenSize(&cols, &rows);
  int height = std::max(rows - 6, 5);
  newtCenteredWindow(kWidth, height, path.c_str());
  newtComponent view = newtTextbox(1, 0, kTextWidth, height - 2, NEWT_FLAG_WRAP | NEWT_FLAG_SCROLL);
  newtTextboxSetText(view, text.c_str());
  newtComponent form = newtForm(nullptr, nullptr, 0);
  newtFormAddComponents(form, view, newtCompactButton(1, height - 1, "Ok"), nullptr);
  newtFormAddHotKey(form, NEWT_KEY_ESCAPE);
  newtFormAddHotKey(form, NEWT_KEY_F12);
  newtExitStruct exit{};
  newtFormRun(form, &exit);
  newtFormDestroy(form);
  newtPopWindow();
  return true;
}

// Builds the whole page again, whichever control changed. The state is checked because outside Run
// there is no form to draw.
void TerminalFrontEnd::Repaint(const Control &) {
  // A handler runs outside the form: show the page as it stands now.
  if (state_ && sheet_) Build();
}
