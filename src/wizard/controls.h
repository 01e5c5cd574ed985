// The wizard's own control model: pages of controls in tab order, kept apart from whatever
// shows them. A front end (the terminal, or a test's script) reads the controls, feeds the
// user's actions in through the sheet and answers its message boxes.
#pragma once

#include <string>
#include <vector>

enum class ControlKind {
  kStatic,
  kPicture,
  kGroupBox,
  kPushButton,
  kRadio,
  kCheckBox,
  kEdit,
  kListBox,
  kProgress
};

inline constexpr int kNoId = -1;

struct Control {
  int id = kNoId;
  ControlKind kind = ControlKind::kStatic;
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  bool group_start = false;  // a radio button that starts its group
  bool multiple = false;     // a list box with multiple selection
  bool read_only = false;    // an edit the user cannot type into
  bool password = false;     // an edit whose text is never shown
  std::vector<std::string> items;
  std::vector<bool> selected;  // one per item
  int position = 0;            // a progress bar's, 0 to 100
  // Where the page places it when not after the control before it, by that control's id: as
  // the label beside a check box or radio button, or on the lines under a control.
  int beside = 0;
  int under = 0;

  // List boxes.
  void ClearItems();
  void AddItem(const std::string &item);
  void SelectOnly(int index);  // -1 selects nothing
  int SelectedIndex() const;   // the first selected entry, or -1
  std::vector<std::string> SelectedItems() const;
};

// Message boxes: their buttons and the answers.
enum class MessageStyle { kOk, kYesNo };
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
