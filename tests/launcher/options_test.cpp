/*
 * Checks the command line parser of tarvorun from both sides: the forms it accepts with the values
 * they produce, and the words it refuses with the message for each. Both tests go through Parse,
 * which builds an argv from a list of words. The accepting test reuses one LaunchOptions for
 * successive parses, so it also shows that values of an earlier command line don't leak into a
 * later one. A last check ties the launcher's process limit to the library's.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

#include "transport/proc_table.h"

namespace tarvo::launcher {
namespace {

// Puts the program name in front, as main would receive it. The pointers in argv refer to the
// strings in words, so words must not change after the loop, and they are valid only until this
// returns. No null pointer ends the array; the count alone bounds it.
bool Parse(std::vector<std::string> words, LaunchOptions *options, std::string *error) {
  words.insert(words.begin(), "tarvorun");
  std::vector<const char *> argv;
  for (const std::string &word : words) argv.push_back(word.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(Options, AcceptsEveryFormAndKeepsTheProgramsArgumentsAsGiven) {
  LaunchOptions options;
  std::string error;
  // Options end at the first word that is not one. The second -n and --timeout come after prog and
  // so belong to the program, as does the empty argument.
  ASSERT_TRUE(Parse({"-n", "4", "--hosts=a,b.c,10.0.0.1", "--timeout", "1.5", "--remote-start",
                     "ip netns exec {host}", "prog", "-n", "", "--timeout", "a b"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.nproc, 4);
  EXPECT_EQ(options.hosts, (std::vector<std::string>{"a", "b.c", "10.0.0.1"}));
  EXPECT_EQ(options.timeout_seconds, 1.5);
  EXPECT_EQ(options.remote_start, "ip netns exec {host}");
  EXPECT_EQ(options.program, (std::vector<std::string>{"prog", "-n", "", "--timeout", "a b"}));

  // 1023 is the largest count accepted; the refusals below begin at 1024.
  for (const auto &words : {std::vector<std::string>{"-np", "1023", "prog"},
                            std::vector<std::string>{"-np=1023", "prog"}}) {
    ASSERT_TRUE(Parse(words, &options, &error)) << error;
    EXPECT_EQ(options.nproc, 1023);
  }

  // After "--" a lone ":" is an ordinary argument. Without "--" it is refused, but words that
  // merely contain colons, such as "a:b" and "::", pass.
  ASSERT_TRUE(Parse({"-n", "1", "--", "./a", ":", "-n", "1", "./b"}, &options, &error)) << error;
  EXPECT_EQ(options.program, (std::vector<std::string>{"./a", ":", "-n", "1", "./b"}));
  ASSERT_TRUE(Parse({"-n", "1", "./a", "a:b", "::"}, &options, &error)) << error;

  // The first parse left three hosts, a time-out and a remote-start command in this same object.
  // Finding the defaults here means that a parse resets what its command line doesn't mention.
  ASSERT_TRUE(Parse({"-n7", "--", "prog"}, &options, &error)) << error;
  EXPECT_EQ(options.nproc, 7);
  EXPECT_TRUE(options.hosts.empty());
  EXPECT_FALSE(options.timeout_seconds);
  EXPECT_EQ(options.remote_start, "ssh");
  EXPECT_EQ(options.program, (std::vector<std::string>{"prog"}));

  // Help needs neither -n nor a program.
  ASSERT_TRUE(Parse({"--help"}, &options, &error));
  EXPECT_TRUE(options.help);
}

TEST(Options, RefusesWhatCannotMakeAJob) {
  const struct {
    std::vector<std::string> words;
    // A part of the expected message, so several cases check just its beginning. "-np4" is
    // reported under -n, since a value can be attached to -n but not to -np. A count too big for
    // 64 bits still gets the message about the limit.
    const char *error;
  } cases[] = {
      {{"prog"}, "-n is required"},
      {{"-n", "0", "prog"}, "-n needs"},
      {{"-n", "-3", "prog"}, "-n needs"},
      {{"-n", "2x", "prog"}, "-n needs"},
      {{"-n", "abc", "prog"}, "-n needs a number of processes from 1 to 1023"},
      {{"-np", "0", "prog"}, "-np needs a number of processes from 1 to 1023"},
      {{"-np4", "prog"}, "-n needs"},
      {{"-n", "1024", "prog"}, "Current implementation limited to 1023 processes"},
      {{"-np", "99999999999999999999", "prog"}, "Current implementation limited to 1023"},
      {{"-n"}, "-n needs a value"},
      {{"-n", "2"}, "no program"},
      {{"-n", "2", "--", "-prog"}, "must not be empty or begin with '-'"},
      {{"-n", "2", "--", ""}, "must not be empty"},
      {{"-n", "2", "--timeout", "0", "prog"}, "--timeout needs"},
      {{"-n", "2", "--timeout", "-1", "prog"}, "--timeout needs"},
      {{"-n", "2", "--timeout", "1e3", "prog"}, "--timeout needs"},
      {{"-n", "2", "--timeout", "nan", "prog"}, "--timeout needs"},
      {{"-n", "2", "--hosts", "a,,b", "prog"}, "invalid host name \"\""},
      {{"-n", "2", "--hosts", "a,", "prog"}, "invalid host name \"\""},
      {{"-n", "2", "--hosts", "-oProxyCommand=x", "prog"}, "invalid host name"},
      {{"-n", "2", "--hosts", "a b", "prog"}, "invalid host name"},
      {{"-n", "2", "--hosts", "../etc", "prog"}, "invalid host name"},
      {{"-n", "2", "--hosts", "a;reboot", "prog"}, "invalid host name"},
      {{"-n", "2", "--remote-start", "rsh", "prog"}, "--remote-start needs --hosts"},
      {{"-n", "2", "--hosts", "a", "--remote-start", "  ", "prog"}, "--remote-start needs a"},
      {{"-n", "2", "--verbose", "prog"}, "unknown option --verbose"},
      {{"-n", "2", "--hostsa", "prog"}, "unknown option --hostsa"},
      {{"-n", "1", "./a", ":", "-n", "1", "./b"},
       "a job runs one program, and ':' does not start another; to pass ':' to the program, "
       "give the program after '--'"},
      {{"-n", "1", "./a", "x", ":"}, "a job runs one program"},
  };
  for (const auto &c : cases) {
    // Fresh for each case, so a value from one case can't satisfy a requirement in the next.
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.words, &options, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << "got \"" << error << "\", wanted \"" << c.error << "\"";
  }
}

// tarvorun refuses what the library's start-up would refuse, no more and no less.
TEST(Options, TheProcessLimitIsTheLibrarys) { EXPECT_EQ(kMaxProcesses, ::kMaxProcesses); }

}  // namespace
}  // namespace tarvo::launcher
