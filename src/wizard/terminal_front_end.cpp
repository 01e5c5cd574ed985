/*
 * Shows the sheet as newt forms and feeds what the user does back into it. Build draws the active
 * page from the model, newtFormRun lets the user work, and Sync compares the components with the
 * model and replays the differences as sheet actions. A button press or F12 is handled after that,
 * and the form is built anew when something other than typed text has changed. The state lives in
 * Run's frame, and its component pointers hold until the next Destroy.
 */
#include "wizard/terminal_front_end.h"

#include <newt.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 76;
constexpr int kTextWidth = kWidth - 4;
constexpr int kListHeight = 6;
// The form returns this often without a key press, so that a checked box or a moved list cursor
// reaches the page's handlers soon.
constexpr int kTickMs = 100;

// The label of a control as the terminal shows it: "&" marks a key and is not shown.
std::string Label(const std::string &text) {
  // Every "&" is dropped: "< &Back" becomes "< Back".
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

// A static's lines, wrapped, carriage returns dropped.
std::vector<std::string> Wrapped(const std::string &text) {
  std::vector<std::string> lines;
  // Tabs to the next stop of eight, since a label is measured in characters.
  std::string rest;
  size_t column = 0;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      // Adds at least one space and stops at a multiple of eight: after "ab" the column is 2, so
      // six spaces follow.
      do {
        rest += ' ';
      } while (++column % 8);
      continue;
    }
    rest += c;
    column = c == '\n' ? 0 : column + 1;
  }
  size_t start = 0;
  // The comparison includes the end, so an empty text gives one empty line and a text ending in a
  // line break gives an empty last line.
  while (start <= rest.size()) {
    size_t end = rest.find('\n', start);
    std::string paragraph = rest.substr(start, end == std::string::npos ? end : end - start);
    while (static_cast<int>(paragraph.size()) > kTextWidth) {
      // The search starts at index kTextWidth itself, so a word that ends exactly at the edge
      // still fits. Without a usable space the line is cut hard: a word of 100 characters gives 72
      // and 28.
      size_t cut = paragraph.rfind(' ', kTextWidth);
      if (cut == std::string::npos || cut == 0) cut = kTextWidth;
      lines.push_back(paragraph.substr(0, cut));
      // The space at the break is dropped, so the next line does not begin with it.
      paragraph.erase(0, cut + (paragraph[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(paragraph);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// What belongs to the form now on the screen. Apart from the signature and the page number,
// Destroy resets it all, since the maps hold pointers to components that go with the form.
struct TerminalFrontEnd::State {
  newtComponent form = nullptr;
  bool window = false;
  // The components of the page's controls, by index in the page's control list.
  std::map<size_t, newtComponent> components;
  // Sync compares the cursor with this to tell a move by the user from the position the form was
  // built with.
  std::map<size_t, int> list_current;    // a single-selection list's cursor when built
  std::map<newtComponent, int> buttons;  // component -> control id (page or sheet)
  std::string signature;
  int page = -1;
};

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

void TerminalFrontEnd::Destroy() {
  // Destroying the form also frees the components added to it, so none of them is freed
  // separately.
  if (state_->form) newtFormDestroy(state_->form);
  if (state_->window) newtPopWindow();
  state_->form = nullptr;
  state_->window = false;
  state_->components.clear();
  state_->list_current.clear();
  state_->buttons.clear();
}

void TerminalFrontEnd::Build() {
  // The focus stays on the same control when the same page is shown again.
  int focus_page = -1, focus_id = 0;
  size_t focus_index = SIZE_MAX;
  // The focus must be read before Destroy frees the components. It is kept as a control index or a
  // button id, because both outlive the old form.
  if (state_->form) {
    newtComponent current = newtFormGetCurrent(state_->form);
    for (auto [i, co] : state_->components) {
      if (co == current) focus_index = i;
    }
    if (auto b = state_->buttons.find(current); b != state_->buttons.end()) focus_id = b->second;
    focus_page = state_->page;
  }
  Destroy();
  Page &page = sheet_->active();
  auto &controls = page.controls();
  int cols = 80, rows = 24;
  newtGetScreenSize(&cols, &rows);
  // Adds up the rows the page needs, measuring each control as the drawing loop below will lay it
  // out.
  int height = 2;
  for (const Control &c : controls) {
    if (!c.visible) continue;
    if (c.kind == ControlKind::kStatic) {
      height += static_cast<int>(Wrapped(c.text).size());
    } else if (c.kind == ControlKind::kListBox) {
      height += kListHeight;
    } else if (c.kind == ControlKind::kEdit && c.read_only &&
               c.text.find('\n') != std::string::npos) {
      height += static_cast<int>(Wrapped(c.text).size());
    } else {
      height += 1;
    }
  }
  // Three one-row controls give 2 + 3 + 2 = 7 rows. Controls use rows below height - 2 and the
  // sheet's buttons take row height - 1, which leaves a blank row between them. On a terminal of
  // 24 rows the window stops at 20.
  height = std::min(height + 2, rows - 4);
  std::string title = sheet_->caption() + " - " + page.caption();
  newtCenteredWindow(kWidth, height, title.c_str());
  state_->window = true;
  state_->form = newtForm(nullptr, nullptr, 0);
  // Makes F12 end newtFormRun, so Run can treat it as Next or Finish from any field.
  newtFormAddHotKey(state_->form, NEWT_KEY_F12);
  int row = 0;
  newtComponent previous_radio = nullptr;
  newtComponent first_focus = nullptr;
  for (size_t i = 0; i < controls.size(); ++i) {
    Control &c = controls[i];
    // A control left out here gets no component, so Sync does not touch it and the model keeps its
    // value.
    if (!c.visible || row >= height - 2) continue;
    newtComponent co = nullptr;
    switch (c.kind) {
      case ControlKind::kStatic:
      case ControlKind::kGroupBox:
      case ControlKind::kPicture:
        for (const std::string &line : Wrapped(Label(c.text))) {
          if (row < height - 2)
            newtFormAddComponent(state_->form, newtLabel(1, row++, line.c_str()));
        }
        // Labels take no input, so they are not recorded among the components.
        continue;
      case ControlKind::kRadio:
        // newt links radio buttons through the previous one; null starts a new group, so two
        // groups on a page do not uncheck each other.
        if (c.group_start) previous_radio = nullptr;
        co = newtRadiobutton(1, row++, Label(c.text).c_str(), c.checked, previous_radio);
        previous_radio = co;
        if (!c.enabled) newtCheckboxSetFlags(co, NEWT_FLAG_DISABLED, NEWT_FLAGS_SET);
        break;
      case ControlKind::kCheckBox:
        // Sync tests for this same '*' to see whether the box is checked.
        co = newtCheckbox(1, row++, Label(c.text).c_str(), c.checked ? '*' : ' ', nullptr, nullptr);
        if (!c.enabled) newtCheckboxSetFlags(co, NEWT_FLAG_DISABLED, NEWT_FLAGS_SET);
        break;
      case ControlKind::kEdit:
        // Read-only text is drawn as labels, wrapped over as many rows as it needs and as fit.
        if (c.read_only) {
          for (const std::string &line : Wrapped(c.text)) {
            if (row < height - 2)
              newtFormAddComponent(state_->form, newtLabel(1, row++, line.c_str()));
          }
          continue;
        }
        co = newtEntry(1, row++, c.text.c_str(), kTextWidth, nullptr,
                       NEWT_FLAG_SCROLL | (c.password ? NEWT_FLAG_PASSWORD : 0) |
                           (c.enabled ? 0 : NEWT_FLAG_DISABLED));
        break;
      case ControlKind::kListBox: {
        co = newtListbox(
            1, row, kListHeight,
            NEWT_FLAG_SCROLL | NEWT_FLAG_BORDER | (c.multiple ? NEWT_FLAG_MULTIPLE : 0));
        row += kListHeight;
        newtListboxSetWidth(co, kTextWidth);
        for (size_t k = 0; k < c.items.size(); ++k) {
          // The keys are the index plus one, because newt gives null for a list without a current
          // entry. Item 0 has key 1, and Sync takes the one off again.
          newtListboxAppendEntry(co, c.items[k].c_str(), reinterpret_cast<void *>(k + 1));
          if (c.multiple && c.selected[k]) {
            newtListboxSelectItem(co, reinterpret_cast<void *>(k + 1), NEWT_FLAGS_SET);
          }
        }
        int current = c.SelectedIndex();
        if (current >= 0) newtListboxSetCurrent(co, current);
        // With nothing selected the cursor still stands on the first row. Recording 0 keeps Sync
        // from taking that for a choice by the user.
        state_->list_current[i] = current >= 0 ? current : 0;
        if (!c.enabled) newtComponentTakesFocus(co, 0);
        break;
      }
      case ControlKind::kProgress:
        // The full scale of 100 matches the range that SetProgress allows.
        co = newtScale(1, row++, kTextWidth, 100);
        newtScaleSet(co, static_cast<unsigned long long>(c.position));
        break;
      case ControlKind::kPushButton:
        // A disabled page button is not drawn and takes no row.
        if (!c.enabled) continue;
        co = newtCompactButton(1, row++, Label(c.text).c_str());
        state_->buttons[co] = c.id;
        break;
    }
    state_->components[i] = co;
    newtFormAddComponent(state_->form, co);
    // The progress bar cannot take the focus, so it is passed over as the starting field.
    if (!first_focus && c.enabled && c.kind != ControlKind::kProgress) first_focus = co;
  }
  int left = 1;
  for (const Control &b : sheet_->buttons()) {
    if (!b.visible || !b.enabled) continue;
    std::string text = Label(b.text);
    newtComponent co = newtCompactButton(left, height - 1, text.c_str());
    // Moves past the label and the button's own frame: "< Back" has 6 characters, so the next
    // button starts at column 1 + 6 + 5 = 12.
    left += static_cast<int>(text.size()) + 5;
    state_->buttons[co] = b.id;
    newtFormAddComponent(state_->form, co);
  }
  // On another page the old index or id could name an unrelated control, so the focus then goes to
  // the first usable one.
  bool same_page = focus_page == sheet_->active_index();
  newtComponent focus = first_focus;
  if (same_page && state_->components.count(focus_index) && state_->components[focus_index]) {
    focus = state_->components[focus_index];
  } else if (same_page && focus_id) {
    // The button's component is a new one after the rebuild, so it is found again by its id.
    for (auto [co, id] : state_->buttons) {
      if (id == focus_id) focus = co;
    }
  }
  if (focus) newtFormSetCurrent(state_->form, focus);
  state_->page = sheet_->active_index();
  newtFormSetTimer(state_->form, kTickMs);
  newtDrawForm(state_->form);
  newtRefresh();
  // Taken after drawing, so it describes the model as it now stands on the screen.
  state_->signature = Signature();
}

// Brings the model up to what the components show and answers whether the page must be built
// again. Text goes first, so that a handler called for a box or a list already finds what was
// typed.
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
  // Taken again after the typed text is stored. Otherwise each keystroke would count as a change,
  // and the rebuilt form would lose the cursor's place in the entry.
  state_->signature = Signature();
  for (auto [i, co] : shown) {
    if (i >= controls.size() || !co) continue;
    Control &c = controls[i];
    int id = c.id;
    switch (c.kind) {
      case ControlKind::kCheckBox:
        // Click flips the model's state, so it is called just when the two differ; one call makes
        // them equal.
        if ((newtCheckboxGetValue(co) == '*') != c.checked) sheet_->Click(id);
        break;
      case ControlKind::kRadio:
        // Just the newly chosen button is clicked, because Click unchecks the rest of its group.
        if (newtRadioGetCurrent(co) == co && !c.checked) sheet_->Click(id);
        break;
      case ControlKind::kListBox:
        if (c.multiple) {
          int count = 0;
          void **keys = newtListboxGetSelection(co, &count);
          // The selection arrives as a list of keys and is turned into one flag per item, to be
          // compared with the model's flags.
          std::vector<bool> now(c.items.size(), false);
          for (int k = 0; k < count; ++k) {
            size_t index = reinterpret_cast<size_t>(keys[k]) - 1;
            if (index < now.size()) now[index] = true;
          }
          // newt allocates the key array and leaves freeing it to the caller.
          free(keys);
          for (size_t k = 0; k < now.size(); ++k) {
            // The model is read afresh for each item, since the handler behind Select may have
            // changed the list.
            if (k < controls[i].selected.size() && now[k] != controls[i].selected[k]) {
              sheet_->Select(id, static_cast<int>(k));
            }
          }
        } else if (void *key = newtListboxGetCurrent(co)) {
          int index = static_cast<int>(reinterpret_cast<size_t>(key) - 1);
          if (index != state_->list_current[i]) {
            // Recorded before Select, because its handler may repaint; Build then records the
            // cursor of the new form, which a later write would replace with an old index.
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

// The sheet must have its pages before this is called. False means that newt could not start; true
// says that the wizard was shown, not that the user finished it.
bool TerminalFrontEnd::Run(Sheet &sheet) {
  sheet_ = &sheet;
  State state;
  state_ = &state;
  if (newtInit() != 0) return false;
  newtCls();
  newtPushHelpLine(" <Tab> moves  <Space> chooses  <Enter> presses a button  <F12> Next ");
  // Set before Start, because the first page's handlers may already show a message or ask for a
  // repaint. Build comes after Start, since it draws the active page.
  sheet.SetFrontEnd(this);
  sheet.Start();
  Build();
  while (!sheet.closed()) {
    newtExitStruct exit{};
    newtFormRun(state.form, &exit);
    // Runs before the key or button is acted on, so a Next handler works with what the user has
    // just entered.
    bool changed = Sync();
    if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY && exit.u.key == NEWT_KEY_F12) {
      // On the finished sheet Next is hidden and would be ignored, so F12 presses Finish there.
      if (sheet.finished()) {
        sheet.Finish();
      } else {
        sheet.Next();
      }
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
            // Any other id belongs to a push button of the page itself.
            sheet.Click(found->second);
            break;
        }
        // An action may lead to another page, so the form is built again without relying on the
        // signature.
        changed = true;
      }
    } else if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR) {
      break;
    }
    // A timer tick that changed nothing leaves the form alone, so the screen is not redrawn ten
    // times a second.
    if (changed && !sheet.closed()) Build();
  }
  // The form goes while newt is still running; newtFinished then gives the terminal back.
  Destroy();
  newtFinished();
  // The sheet may outlive this call, so it must not keep calling a front end that has no screen.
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

// Builds the whole page again, whichever control changed. The state is checked because outside Run
// there is no form to draw.
void TerminalFrontEnd::Repaint(const Control &) {
  // A handler runs outside the form: show the page as it stands now.
  if (state_ && sheet_) Build();
}
