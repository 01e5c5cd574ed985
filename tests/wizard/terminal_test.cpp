// The program install on its terminal front end, through a pseudo-terminal of 80 by 25: keys
// in, the screen out, read both as the stream of its text and as the grid a terminal shows
// (libvterm), so that what stands beside or under what can be checked.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "wizard_fixture.h"

namespace {

constexpr const char *kF12 = "\x1b[24~";
constexpr const char *kPageDown = "\x1b[6~";
constexpr const char *kEsc = "\x1b";
constexpr const char *kDown = "\x1b[B";
constexpr int kRows = 25;
constexpr int kColumns = 80;

class TerminalTest : public WizardTest {
 protected:
  TerminalTest() : vterm_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
  }

  ~TerminalTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vterm_);
  }

  void Launch() {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    std::string directory = Real("D:\\").string();
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setenv("TERM", "xterm", 1);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execl(WIZARD, WIZARD, static_cast<char *>(nullptr));
      _exit(127);
    }
  }

  // Reads what the program has written, waiting up to timeout_ms; false once it has ended.
  bool Pump(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    raw_.append(buffer, static_cast<size_t>(got));
    vterm_input_write(vterm_, buffer, static_cast<size_t>(got));
    return true;
  }

  // Reads on until the text has appeared in the output since the last wait (escape
  // sequences removed): a line that the screen showed only for a moment counts too.
  bool WaitFor(const std::string &text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      std::string plain = Plain(raw_);
      if (size_t at = plain.find(text, mark_); at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (!Pump(100)) return false;
    }
    return false;
  }

  // Reads on until a row of the screen shows the text; that row, or -1.
  int Shows(const std::string &text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (int row = RowOf(text); row >= 0) return row;
      if (std::chrono::steady_clock::now() > give_up || !Pump(100)) return -1;
    }
  }

  // The screen's rows, one character a cell: what is no ASCII (the frames) as '+'.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string row;
      for (int c = 0; c < kColumns; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        uint32_t ch = cell.chars[0];
        row += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '+';
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Reads on until no row of the screen shows the text; false when it stays.
  bool Gone(const std::string &text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RowOf(text) >= 0) {
      if (std::chrono::steady_clock::now() > give_up || !Pump(100)) return false;
    }
    return true;
  }

  int RowOf(const std::string &text) const {
    std::vector<std::string> rows = Rows();
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
    }
    return -1;
  }

  int ColumnOf(const std::string &text, int row) const {
    size_t at = Rows()[row].find(text);
    return at == std::string::npos ? -1 : static_cast<int>(at);
  }

  // Whether two cells are drawn in the same colours.
  bool SameColours(VTermPos a, VTermPos b) const {
    VTermScreenCell first{}, second{};
    vterm_screen_get_cell(screen_, a, &first);
    vterm_screen_get_cell(screen_, b, &second);
    return vterm_color_is_equal(&first.fg, &second.fg) &&
           vterm_color_is_equal(&first.bg, &second.bg);
  }

  // The cell where the text begins on the screen; the row is -1 when no row shows it.
  VTermPos At(const std::string &text) const {
    int row = RowOf(text);
    return {row, row < 0 ? -1 : ColumnOf(text, row)};
  }

  std::string Screen() const {
    std::string out;
    for (const std::string &row : Rows()) out += row + "\n";
    return out;
  }

  // One key (a character or an escape sequence), as typed.
  void Key(const std::string &key) {
    ASSERT_EQ(write(master_, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    usleep(20000);
  }

  void Type(const std::string &text) {
    for (char c : text) Key(std::string(1, c));
  }

  // On the Job Server page: the account LAB\jobs, the password "pw-typed" twice, then Next.
  void EnterAccountAndGoOn() {
    Key("\t");
    Type("LAB\\jobs");
    Key("\t");
    Type("pw-typed");
    Key("\t");
    Type("pw-typed");
    Key(kF12);
  }

  // Waits for the program's end, reading the screen meanwhile so that its last output never
  // blocks it; its exit status, or -1.
  int ExitStatus() {
    int status = -1;
    for (int i = 0; i < 600; ++i) {
      if (!Pump(50)) usleep(50000);  // the screen has closed
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  // The output without its escape sequences.
  static std::string Plain(const std::string &raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\x1b') {
        if (static_cast<unsigned char>(raw[i]) >= ' ') out += raw[i];
        continue;
      }
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        i += 2;
        while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
      } else {
        i += 2;  // ESC ( B and the like
      }
      out += ' ';
    }
    return out;
  }

  pid_t child_ = -1;
  int master_ = -1;
  std::string raw_;
  size_t mark_ = 0;
  VTerm *vterm_;
  VTermScreen *screen_;
};

TEST_F(TerminalTest, APersonInstallsThisHostFromTheFirstPageToFinish) {
  Launch();
  ASSERT_GE(Shows("This setup tool will install TARVO"), 0) << Screen();
  Key(kF12);
  ASSERT_GE(Shows("What is the target operating system?"), 0) << Screen();
  Key(kF12);
  // Each location's line stands under its button.
  int local = Shows("( ) LOCAL ");
  ASSERT_GE(local, 0) << Screen();
  EXPECT_EQ(RowOf("Install on local host only"), local + 1) << Screen();
  EXPECT_EQ(ColumnOf("Install on local host only", local + 1), ColumnOf("( ) LOCAL", local) + 4);
  Key(" ");  // LOCAL has the focus
  Key(kF12);

  // The labels stand beside their boxes: the one placed beside it, the group's name, the
  // description edit.
  ASSERT_GE(Shows("Select the file configuration"), 0) << Screen();
  for (const char *box : {"[*] Runtime exe's and dll's (required)", "[*] Source Code",
                          "[*] libs, dlls and include files", "[ ] Full source"}) {
    EXPECT_GE(RowOf(box), 0) << box << "\n" << Screen();
  }
  Key(kF12);
  ASSERT_GE(Shows("Account to run TARVO Job Server as"), 0) << Screen();
  EnterAccountAndGoOn();

  // The summary's labels and values each in a column of their own.
  int first = Shows("Target ");
  ASSERT_GE(first, 0) << Screen();
  ASSERT_GE(Shows("Hosts to install on:"), 0) << Screen();
  ASSERT_GE(ColumnOf("Target            : Windows NT 4.0", first), 0) << Screen();
  const std::vector<std::string> lines = {
      "Target            : Windows NT 4.0", "JobServer account : LAB\\jobs",
      "Source Code       : Minimum source, local host only", "Directory         : \\tarvo"};
  for (size_t i = 0; i < lines.size(); ++i) {
    int row = first + static_cast<int>(i);
    EXPECT_EQ(ColumnOf(lines[i], row), ColumnOf(lines[0], first)) << lines[i] << "\n" << Screen();
  }

  Key(kF12);
  ASSERT_TRUE(WaitFor("Registering DCOM objects")) << Screen();
  ASSERT_TRUE(WaitFor("Finished")) << Screen();
  ASSERT_GE(Shows("<Finish>"), 0) << Screen();
  // Esc is Cancel, which the end of the run has disabled: the wizard stays.
  Key(kEsc);
  usleep(1500000);
  EXPECT_EQ(waitpid(child_, nullptr, WNOHANG), 0) << "Esc closed the finished wizard";
  Key(kF12);
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "Home"), Sz("C:\\tarvo"));
  EXPECT_EQ(HostsValue("testhost"), std::string(1, '\0'));
  EXPECT_EQ(raw_.find("pw-typed"), std::string::npos) << "the password was shown";
}

// A group install as a person goes through it: the Target page asks before its choices and
// shows Windows 2000 as one that cannot be chosen; on Remote Hosts each Space marks the host
// under the cursor, which stays there, so Down, Space, Down, Space marks two neighbours; the
// install reaches those and this host, never the host left unmarked.
TEST_F(TerminalTest, TwoNeighbouringHostsMarkedWithTheKeysAreInstalledAlone) {
  for (const char *host : {"lab1", "lab2", "lab3"}) AddRemoteHost(host);
  Launch();
  ASSERT_GE(Shows("This setup tool will install TARVO"), 0) << Screen();
  Key(kF12);
  int question = Shows("What is the target operating system?");
  ASSERT_GE(question, 0) << Screen();
  ASSERT_GE(Shows("(*) Windows NT 4.0"), 0) << Screen();
  VTermPos unavailable = At("(-) Windows 2000");
  ASSERT_EQ(unavailable.row, question + 1) << Screen();
  VTermPos available = At("(*) Windows NT 4.0");
  EXPECT_EQ(available.row, question + 2) << Screen();
  // Past the mark, the labels: the one that cannot be chosen in colours of its own.
  EXPECT_FALSE(
      SameColours({unavailable.row, unavailable.col + 4}, {available.row, available.col + 4}))
      << Screen();
  Key(kF12);
  ASSERT_GE(Shows("(*) GROUP"), 0) << Screen();
  Key(kF12);

  int prompt = Shows("Select the hosts you want to install on:");
  ASSERT_GE(prompt, 0) << Screen();
  ASSERT_GE(Shows("[ ] lab1"), 0) << Screen();
  EXPECT_LT(prompt, RowOf("[ ] lab1")) << Screen();
  EXPECT_GE(RowOf("[*] testhost"), 0) << Screen();
  Key(kDown);
  Key(" ");
  Key(kDown);
  Key(" ");
  ASSERT_GE(Shows("[*] lab3"), 0) << Screen();
  usleep(300000);  // the page drawn anew after the last change
  ASSERT_TRUE(Pump(100));
  for (const char *entry : {"[ ] lab1", "[*] lab2", "[*] lab3", "[*] testhost"}) {
    EXPECT_GE(RowOf(entry), 0) << entry << "\n" << Screen();
  }
  Key(kF12);
  ASSERT_GE(Shows("Select the file configuration"), 0) << Screen();
  Key(kF12);
  ASSERT_GE(Shows("Account to run TARVO Job Server as"), 0) << Screen();
  EXPECT_GE(RowOf("(-) Create a domain user called MPI_User"), 0) << Screen();
  EnterAccountAndGoOn();
  ASSERT_GE(Shows("Hosts to install on:"), 0) << Screen();
  Key(kF12);
  ASSERT_TRUE(WaitFor("Finished")) << Screen();
  ASSERT_GE(Shows("<Finish>"), 0) << Screen();
  Key(kF12);
  EXPECT_EQ(ExitStatus(), 0);
  for (const char *host : {"lab2", "lab3"}) {
    EXPECT_EQ(ReadValue(kPackageKey, nullptr, host), Sz("Installed")) << host;
  }
  EXPECT_FALSE(KeyExists(kPackageKey, "lab1"));
  EXPECT_FALSE(Exists("C:\\tarvois.exe", "lab1"));
  std::string group = HostsValue("testhost");
  EXPECT_TRUE(group == "lab2|lab3" + std::string(1, '\0') ||
              group == "lab3|lab2" + std::string(1, '\0'))
      << group;
}

// The kind of uninstall: each option's numbered lines under it, one a line, the warning
// wrapped within the window; Esc cancels the wizard there, and nothing is uninstalled.
TEST_F(TerminalTest, TheUninstallOptionsKeepTheirLinesAndEscCancels) {
  WriteString(kPackageKey, nullptr, "Installed");
  Launch();
  ASSERT_GE(Shows("This setup tool will install TARVO"), 0) << Screen();
  Key("\t");  // to Uninstall
  Key(" ");
  Key(kF12);
  ASSERT_GE(Shows("Deselect the hosts"), 0) << Screen();
  Key(kF12);
  int minimal = Shows("(*) Minimal uninstall");
  ASSERT_GE(minimal, 0) << Screen();
  int box = ColumnOf("(*) Minimal uninstall", minimal);
  const std::vector<std::string> lines = {
      "1) Remove the dlls and executables from each system.",
      "2) Remove the registry entries and uninstall the DCOM objects",
      "3) Leave the TARVO home directory tree on the hard drive.",
      "( ) Complete uninstall",
      "1) Perform minimal uninstall.",
      "2) Delete the entire TARVO home directory tree.",
      "WARNING: All files placed in the TARVO home directory will be deleted."};
  for (size_t i = 0; i < lines.size(); ++i) {
    int row = minimal + 1 + static_cast<int>(i);
    bool numbered = lines[i][1] == ')';
    EXPECT_EQ(ColumnOf(lines[i], row), numbered ? box + 4 : box) << lines[i] << "\n" << Screen();
  }
  // The warning's second line, wrapped inside the window's frame.
  int wrapped = minimal + 1 + static_cast<int>(lines.size());
  EXPECT_EQ(ColumnOf("If you have placed or modified any files", wrapped), box) << Screen();
  int end = Shows("they will all be deleted.");
  ASSERT_EQ(end, wrapped + 1) << Screen();
  size_t frame = Rows()[minimal].find_last_of('+');
  EXPECT_EQ(Rows()[end].find_last_of('+'), frame) << Screen();
  EXPECT_LT(ColumnOf("they will all be deleted.", end) + 25, static_cast<int>(frame)) << Screen();

  Key(kEsc);
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  EXPECT_FALSE(Exists("C:\\tarvois.exe"));
}

// Read Me shows Readme.txt in a scrolling view of its own; without the file, the page's note.
TEST_F(TerminalTest, ReadMeShowsTheFileScrollingOrItsAbsence) {
  Launch();
  ASSERT_GE(Shows("This setup tool will install TARVO"), 0) << Screen();
  Key("\t");
  Key("\t");  // to Read Me
  Key("\r");
  // The message box wraps its text as it likes.
  ASSERT_GE(Shows("There is no readme.txt file in"), 0) << Screen();
  ASSERT_GE(Shows("the current directory"), 0) << Screen();
  Key("\r");
  ASSERT_TRUE(Gone("the current directory")) << Screen();

  {
    std::ofstream readme(Real("D:\\Readme.txt"));
    readme << "Requirements\r\n\tWindows NT 4.0\r\n";
    for (int i = 3; i <= 60; ++i) readme << "line " << i << "\r\n";
  }
  Key("\r");
  int top = Shows("Requirements");
  ASSERT_GE(top, 0) << Screen();
  EXPECT_EQ(ColumnOf("        Windows NT 4.0", top + 1), ColumnOf("Requirements", top)) << Screen();
  EXPECT_EQ(RowOf("line 3"), top + 2) << Screen();
  EXPECT_EQ(RowOf("line 60"), -1) << Screen();
  Key(kPageDown);
  Key(kPageDown);
  Key(kPageDown);
  EXPECT_GE(Shows("line 60"), 0) << Screen();
  EXPECT_EQ(RowOf("Requirements"), -1) << Screen();
  Key(kEsc);
  EXPECT_TRUE(Gone("line 60")) << Screen();
  EXPECT_GE(Shows("This setup tool will install TARVO"), 0) << Screen();
}

TEST_F(WizardTest, WithoutATerminalTheProgramSaysSoInOneLine) {
  test_support::ChildProcess program({WIZARD}, test_support::Environment({}));
  test_support::ChildProcess::Result result = program.Finish();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "install: the setup wizard needs a terminal\n");
}

}  // namespace
