/*
 * Checks how a rank's command is carried to another host, mostly by running the result in real
 * shells. QuoteForShell and ShellCommandLine build one line of shell text, which RunShell executes
 * with a controlled standard input while collecting its output and status. The words printed are
 * separated by NUL bytes and split again for an exact comparison. The last test needs no shell: it
 * checks how ParseRemoteStart and RemoteArgv combine a template, a host and that line.
 */
#include "launcher/remote_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "awkward_words.h"

// Declared at global scope because inside the namespace it would name a different variable from
// the C library's.
extern char **environ;

namespace tarvo::launcher {
namespace {

// Runs line through the POSIX shell shell and returns its standard output. Its standard
// input is a pipe held open, as tarvorun holds a remote shell's, unless close_input: then it
// ends at once.
std::string RunShell(const char *shell, const std::string &line, int expected_status = 0,
                     bool close_input = false, const std::string &input = "") {
  int out[2], in[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The child must not keep a write end of its own input, or that input would never end while the
  // child lives.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  const char *argv[] = {shell, "-c", line.c_str(), nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, shell, &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or the read loop below would never see the end
  // of the output.
  close(out[1]);
  close(in[0]);
  // All the input is written before any output is read, so it has to fit in the pipe's buffer; the
  // secrets used here are a few bytes.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  if (close_input) close(in[1]);
  std::string output;
  char buffer[4096];
  // Runs until every process holding the output pipe has closed it, not just the shell, so output
  // of a program left behind would be collected too.
  for (ssize_t got; rc == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  // Closed only after the shell has been waited for, so the end of the input can't be what ended
  // the program.
  if (!close_input) close(in[1]);
  EXPECT_EQ(rc, 0) << shell;
  EXPECT_TRUE(WIFEXITED(status)) << line;
  EXPECT_EQ(WEXITSTATUS(status), expected_status) << line;
  return output;
}

// A part counts only when a NUL ends it, so "a\0\0" gives "a" and an empty word, and text after
// the last NUL is dropped.
std::vector<std::string> SplitAtNul(const std::string &text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    parts.push_back(text.substr(start, nul - start));
  }
  return parts;
}

// /bin/sh is required; the others are tried where they are installed.
std::vector<const char *> PosixShells() {
  std::vector<const char *> shells = {"/bin/sh"};
  for (const char *other : {"/bin/bash", "/bin/dash"}) {
    if (access(other, X_OK) == 0) shells.push_back(other);
  }
  return shells;
}

TEST(RemoteStart, QuotedWordsReadBackExactlyInAPosixShell) {
  // The shell's printf repeats its format for each argument and ends each with a NUL. No argument
  // can contain that byte, so empty words and words with newlines stay distinct.
  std::string line = "printf '%s\\0'";
  for (const std::string &word : kAwkwardWords) line += " " + QuoteForShell(word);
  for (const char *shell : PosixShells()) {
    EXPECT_EQ(SplitAtNul(RunShell(shell, line)), kAwkwardWords) << shell;
  }
}

TEST(RemoteStart, ShellCommandLineExportsTheEnvironmentAndExecsTheArguments) {
  const std::vector<EnvEntry> env = {
      {"MPI_JOBID", "job 'one'"}, {"MPI_EXTRA", ""}, {"MPI_COMNIC", "$(id) \"x\""}};
  // "argv0" becomes $0 of the inner shell, so "$@" starts at the first awkward word.
  // ${MPI_EXTRA+set} prints "set" only if the variable exists, which tells an empty value from a
  // missing one.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "printf '%s\\0' \"$MPI_JOBID\" \"$MPI_EXTRA\" "
                                   "\"${MPI_EXTRA+set}\" \"$MPI_COMNIC\" \"$@\"",
                                   "argv0"};
  argv.insert(argv.end(), kAwkwardWords.begin(), kAwkwardWords.end());
  std::vector<std::string> expected = {"job 'one'", "", "set", "$(id) \"x\""};
  expected.insert(expected.end(), kAwkwardWords.begin(), kAwkwardWords.end());
  for (const char *shell : PosixShells()) {
    EXPECT_EQ(SplitAtNul(RunShell(shell, ShellCommandLine(env, argv))), expected) << shell;
  }
}

TEST(RemoteStart, ShellCommandLinePassesTheStatusOnAndEndsTheProgramWhenItsInputEnds) {
  for (const char *shell : PosixShells()) {
    EXPECT_EQ(RunShell(shell, ShellCommandLine({}, {"/bin/sh", "-c", "exit 5"}), 5), "") << shell;
    // The program itself reads /dev/null, not the line's input.
    EXPECT_EQ(RunShell(shell, ShellCommandLine({}, {"/bin/sh", "-c", "read -r x; echo $?"})), "1\n")
        << shell;
    // Its output would reach the pipe only if it outlived the end of the input.
    const std::vector<std::string> lingering = {"/bin/sh", "-c", "sleep 30; echo survived"};
    // The input ends at once while the program sleeps. The status is 128 + 9 = 137, a shell's way
    // of reporting death by SIGKILL.
    EXPECT_EQ(RunShell(shell, ShellCommandLine({}, lingering), 128 + SIGKILL, true), "") << shell;
  }
}

// The line's own descriptor 3 (its input, watched for its end) is not the program's.
TEST(RemoteStart, ShellCommandLineGivesTheProgramNoDescriptorOfItsOwn) {
  // Redirecting to descriptor 3 fails when it is closed, which selects the else branch. The
  // redirection around the parentheses hides the shell's complaint.
  const std::vector<std::string> probe = {
      "/bin/sh", "-c", "if (true >&3) 2>/dev/null; then echo open; else echo closed; fi"};
  for (const char *shell : PosixShells()) {
    EXPECT_EQ(RunShell(shell, ShellCommandLine({}, probe)), "closed\n") << shell;
  }
}

// The secret comes as the first line of the input, reaches the program's environment, and
// is nowhere in the line; the rest of the input is still watched for its end.
TEST(RemoteStart, ShellCommandLineTakesTheSecretFromTheFirstLineOfItsInput) {
  const std::vector<std::string> show = {"/bin/sh", "-c",
                                         "printf '%s|%s' \"$TARVO_JOB_SECRET\" \"$MPI_IPROC\""};
  const std::vector<std::string> lingering = {"/bin/sh", "-c", "sleep 30; echo survived"};
  // Holds spaces, quotes and a command substitution, so it arrives unchanged only if no shell
  // evaluates it on the way.
  const std::string secret = "0123abcd 'x' $(id)";
  for (const char *shell : PosixShells()) {
    // The line is given the name of the variable, never its value.
    const std::string line = ShellCommandLine({{"MPI_IPROC", "1"}}, show, "TARVO_JOB_SECRET");
    EXPECT_EQ(line.find("0123abcd"), std::string::npos);
    // The newline ends the secret and is not part of it; "more" must not show up either. The
    // trailing 1 shows that ordinary entries still arrive beside the secret.
    EXPECT_EQ(RunShell(shell, line, 0, false, secret + "\nmore\n"), secret + "|1") << shell;
    // Without its line the program does not start.
    EXPECT_EQ(RunShell(shell, line, 1, true), "") << shell;
    // Here the secret line arrives and then the input ends, so the program starts and is killed
    // like the lingering one above.
    EXPECT_EQ(RunShell(shell, ShellCommandLine({}, lingering, "TARVO_JOB_SECRET"), 128 + SIGKILL,
                       true, secret + "\n"),
              "")
        << shell;
  }
}

// Without {host} in the template the host follows its last word; with it, every occurrence is
// replaced, so "--name={host}{host}" gives "--name=h1h1". The rank's command comes last either
// way.
TEST(RemoteStart, TemplatesPlaceTheHostAndTheRanksCommand) {
  const std::vector<EnvEntry> env = {{"MPI_IPROC", "1"}};
  const std::vector<std::string> argv = {"prog", "a b", ""};
  const std::string line = ShellCommandLine(env, argv);
  const struct {
    const char *text;
    // True when the last path component of the command is ssh or rsh: "ssh-like/ssh" counts,
    // "sshwrap" does not. A shell gets the whole command as one quoted line with the environment
    // in it; other commands get the program's arguments as separate words, without the
    // environment.
    bool shell;
    std::vector<std::string> expected;
  } cases[] = {
      {"ssh", true, {"ssh", "h1", line}},
      {"/usr/bin/ssh -x -oBatchMode=yes",
       true,
       {"/usr/bin/ssh", "-x", "-oBatchMode=yes", "h1", line}},
      {" rsh\t-l  me ", true, {"rsh", "-l", "me", "h1", line}},
      {"ip netns exec {host}", false, {"ip", "netns", "exec", "h1", "prog", "a b", ""}},
      {"wrap ns-{host} --name={host}{host}",
       false,
       {"wrap", "ns-h1", "--name=h1h1", "prog", "a b", ""}},
      {"sshwrap", false, {"sshwrap", "h1", "prog", "a b", ""}},
      {"ssh-like/ssh {host} -q", true, {"ssh-like/ssh", "h1", "-q", line}},
  };
  for (const auto &c : cases) {
    RemoteStart remote;
    std::string error;
    ASSERT_TRUE(ParseRemoteStart(c.text, &remote, &error)) << c.text;
    EXPECT_EQ(remote.shell, c.shell) << c.text;
    EXPECT_EQ(RemoteArgv(remote, "h1", env, argv), c.expected) << c.text;
  }
  RemoteStart remote;
  std::string error;
  // A template of blanks alone has no command to run and is refused.
  EXPECT_FALSE(ParseRemoteStart(" \t ", &remote, &error));
}

}  // namespace
}  // namespace tarvo::launcher
