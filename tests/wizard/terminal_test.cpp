// The program install on its terminal front end, through a pseudo-terminal: keys in, screen
// text out, from the first page to a finished install of the local host.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "wizard_fixture.h"

namespace {

constexpr const char *kF12 = "\x1b[24~";

class TerminalTest : public WizardTest {
 protected:
  ~TerminalTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Launch() {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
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

  // Reads the screen's output until the text has appeared since the last wait (escape
  // sequences removed); false when the program ends or stays silent for long first.
  bool WaitFor(const std::string &text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (size_t at = screen_.find(text, mark_); at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      raw_.append(buffer, static_cast<size_t>(got));
      screen_ = Plain(raw_);
    }
    return false;
  }

  void Keys(const std::string &keys) {
    // One key at a time, as typed, so that each reaches the form on its own.
    for (size_t i = 0; i < keys.size(); ++i) {
      size_t length = keys[i] == '\x1b' ? keys.find('~', i) - i + 1 : 1;
      ASSERT_EQ(write(master_, keys.data() + i, length), static_cast<ssize_t>(length));
      i += length - 1;
      usleep(20000);
    }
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

  // The last of the screen's text, runs of blanks as one, for a failure message.
  std::string Tail() const {
    std::string text = screen_.substr(screen_.size() > 4000 ? screen_.size() - 4000 : 0);
    std::string out;
    for (char c : text) {
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  }

  pid_t child_ = -1;
  int master_ = -1;
  std::string raw_;
  std::string screen_;
  size_t mark_ = 0;
};

TEST_F(TerminalTest, APersonInstallsThisHostFromTheFirstPageToFinish) {
  Launch();
  ASSERT_TRUE(WaitFor("This setup tool will install TARVO")) << Tail();
  Keys(kF12);
  ASSERT_TRUE(WaitFor("What is the target operating system?")) << Tail();
  Keys(kF12);
  ASSERT_TRUE(WaitFor("Install on local host only")) << Tail();
  Keys(std::string(" ") + kF12);  // LOCAL has the focus
  ASSERT_TRUE(WaitFor("Select the file configuration")) << Tail();
  Keys(kF12);
  ASSERT_TRUE(WaitFor("Account to run TARVO Job Server as")) << Tail();
  Keys(std::string("\tLAB\\jobs\tpw-typed\tpw-typed") + kF12);
  ASSERT_TRUE(WaitFor("LAB\\jobs")) << Tail();
  ASSERT_TRUE(WaitFor("Hosts to install on:")) << Tail();
  Keys(kF12);
  ASSERT_TRUE(WaitFor("Registering DCOM objects")) << Tail();
  ASSERT_TRUE(WaitFor("Finished")) << Tail();
  ASSERT_TRUE(WaitFor("<Finish>")) << Tail();
  Keys(kF12);
  int status = -1;
  // The screen is read on while the program ends, so that its last output never blocks it.
  WaitFor("text that never appears");
  for (int i = 0; i < 600 && waitpid(child_, &status, WNOHANG) == 0; ++i) usleep(50000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  child_ = -1;
  EXPECT_EQ(ReadValue(kPackageKey, nullptr), Sz("Installed"));
  EXPECT_EQ(ReadValue(kPackageKey, "Home"), Sz("C:\\tarvo"));
  EXPECT_EQ(HostsValue("testhost"), std::string(1, '\0'));
  EXPECT_EQ(raw_.find("pw-typed"), std::string::npos) << "the password was shown";
}

}  // namespace
