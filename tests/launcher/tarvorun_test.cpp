// tarvorun as a whole, running fake_rank as the ranks of its jobs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "awkward_words.h"
#include "launcher_run.h"
#include "platform/named_event.h"

namespace launcher_test {
namespace {

// A job of n fake ranks doing the given directives; the time-out only keeps a broken run from
// hanging the test.
std::vector<std::string> Job(int n, const std::vector<std::string> &rank_args,
                             const std::vector<std::string> &options = {"--timeout", "60"}) {
  // The options must precede the program, since what follows it belongs to the ranks: Job(2,
  // {"0:exit:1"}) gives -n 2 --timeout 60, the fake rank, then 0:exit:1. Options passed by a
  // caller replace the default, so the time-out has to be repeated there.
  std::vector<std::string> args = {"-n", std::to_string(n)};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(FAKE_RANK);
  args.insert(args.end(), rank_args.begin(), rank_args.end());
  return args;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rank 0 publishes a real port and stays until every other rank has connected to it, as a
// rank 0 waits for the others' registrations.
std::vector<std::string> Meet(int nproc, const std::vector<std::string> &then = {}) {
  // Meet(3) gives 0:listen, 0:accept:2 and others:connect. Whatever is in then comes after the
  // meeting.
  return Concat({"0:listen", "0:accept:" + std::to_string(nproc - 1), "others:connect"}, then);
}

// Keeps the named events of every job in a directory of the test's own.
const auto *const kStateRoot = ::testing::AddGlobalTestEnvironment(new StateRoot);

std::string HostName() {
  // The buffer is zeroed and gethostname is told one byte less, so the name is terminated even if
  // it is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// env with NAME=value in place of any NAME it had.
std::vector<std::string> WithVariable(std::vector<std::string> env, const std::string &entry) {
  // The name keeps its '=', so that MPI_IPROC= does not match a longer name with the same
  // beginning. An entry without '=' would give an empty name, which every variable starts with,
  // and so erase them all.
  const std::string name = entry.substr(0, entry.find('=') + 1);
  std::erase_if(env, [&](const std::string &e) { return e.starts_with(name); });
  env.push_back(entry);
  return env;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Gives 0 for a rank or a kind of line that is absent, where at() would throw. Tests therefore
// check a count before they use at().
size_t Count(const RankReport &report, int rank, const std::string &what) {
  const auto found = report.find(rank);
  if (found == report.end() || !found->second.contains(what)) return 0;
  return found->second.at(what).size();
}

TEST(Tarvorun, EveryRankGetsExactlyTheContractOnTopOfTarvorunsEnvironment) {
  const std::string root = std::string("TARVO_ROOT=") + getenv("TARVO_ROOT");
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "LAUNCHER_TEST=a b=c",
                                        root,
                                        "MPI_EXTRA=/stale",
                                        "MPI_IPROC=9",
                                        "MPI_ROOTPORT=1",
                                        "TARVO_FINISH_ADDRESS=10.9.9.9:1"};
  const RunResult run = RunTarvorun(Job(3, Concat({"0:port-file", "all:env"}, Meet(3))), env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const RankReport report = ParseReport(run.out);

  ASSERT_EQ(Count(report, 0, "listening"), 1u);
  const std::string port = report.at(0).at("listening")[0];
  const std::string job_id = EnvOf(report, 0)["MPI_JOBID"];
  EXPECT_FALSE(job_id.empty());
  EXPECT_LE(job_id.size(), 90u) << job_id;
  EXPECT_EQ(job_id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789."), std::string::npos)
      << job_id;
  const std::string port_file = EnvOf(report, 0)["MPI_EXTRA"];
  EXPECT_LT(port_file.size(), 100u);
  // Rank 0 found the port file already there, and empty.
  EXPECT_EQ(report.at(0).at("port-file")[0], "0 " + Hex(port_file));
  struct stat info {};
  EXPECT_NE(stat(port_file.c_str(), &info), 0) << "the port file outlived the job";
  const std::string event = tarvo::platform::NamedEventPath((job_id + ".MPIEvent").c_str());
  EXPECT_NE(stat(event.c_str(), &info), 0) << "the failure event outlived the job";

  for (int rank = 0; rank < 3; ++rank) {
    std::map<std::string, std::string> expected = {
        {"PATH", "/usr/bin:/bin"},           {"LAUNCHER_TEST", "a b=c"},
        {"TARVO_ROOT", root.substr(11)},     {"MPI_JOBID", job_id},
        {"MPI_IPROC", std::to_string(rank)}, {"MPI_NPROC", "3"},
        {"MPI_ROOTHOST", "127.0.0.1"},       {"MPI_ROOTPORT", rank == 0 ? "-1" : port},
        {"MPI_COMNIC", "127.0.0.1"},
    };
    if (rank == 0) expected["MPI_EXTRA"] = port_file;
    // One secret for the whole job, fresh from the random source: 32 bytes in hex.
    expected["TARVO_JOB_SECRET"] = EnvOf(report, 0)["TARVO_JOB_SECRET"];
    EXPECT_EQ(expected["TARVO_JOB_SECRET"].size(), 64u);
    EXPECT_EQ(expected["TARVO_JOB_SECRET"].find_first_not_of("0123456789abcdef"),
              std::string::npos);
    // And tarvorun's own listener for the ranks' finish, on this host's address in the job.
    expected["TARVO_FINISH_ADDRESS"] = EnvOf(report, 0)["TARVO_FINISH_ADDRESS"];
    EXPECT_TRUE(expected["TARVO_FINISH_ADDRESS"].starts_with("127.0.0.1:"))
        << expected["TARVO_FINISH_ADDRESS"];
    EXPECT_EQ(EnvOf(report, rank), expected) << "rank " << rank;
  }
}

TEST(Tarvorun, TheOtherRanksStartOnlyOnceThePortIsWrittenWhole) {
  ScratchDir dir;
  // Rank 0 waits for ranks 1 and 2 to go, so its own end cannot come first and end the job. Nobody
  // needs to listen on 1234, as the other ranks only show their environment.
  const RunResult run = RunTarvorun(Job(
      3, {"--dir", dir.path(), "0:port-slow:1234", "all:env", "0:wait-gone:1", "0:wait-gone:2"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const RankReport report = ParseReport(run.out);
  // A rank started from a half-written record would not show the full 1234.
  for (int rank = 1; rank < 3; ++rank) EXPECT_EQ(EnvOf(report, rank)["MPI_ROOTPORT"], "1234");
}

TEST(Tarvorun, AMalformedPortEndsTheJobBeforeTheOtherRanks) {
  // In turn: no number, zero, above 65535, a digit string with a letter behind it, and a negative
  // number.
  for (const char *port : {"abc", "0", "70000", "12x", "-1"}) {
    // Rank 0 would sleep for 60 s after its port, so the job's end comes from the refused record
    // and not from rank 0 ending.
    const RunResult run =
        RunTarvorun(Job(3, {"0:port:" + std::string(port), "others:hello", "0:sleep:60000"}));
    EXPECT_EQ(run.exit_code, 1) << port;
    EXPECT_TRUE(Contains(run.err, "rank 0 wrote a malformed port file")) << port << run.err;
    // The others would say hello if they were started, so an empty report shows that none was.
    EXPECT_EQ(ParseReport(run.out).size(), 0u) << port << run.out;
  }
}

// A program that never joins the job (hostname, say) is told apart from a rank that failed.
TEST(Tarvorun, RankZeroEndingBeforeItsPortEndsTheJob) {
  const char *const kNotMpi =
      "rank 0 exited with code 0 before it joined the job; tarvorun runs MPI programs, whose "
      "ranks join their job in MPI_Init";
  const struct {
    int nproc;
    const char *directive;
    int exit_code;
    const char *line;
  } cases[] = {
      {3, "0:exit:0", 1, kNotMpi},
      {1, "0:exit:0", 1, kNotMpi},
      {3, "0:exit:5", 5, "rank 0 exited with code 5 before it joined the job"},
      {3, "0:signal:9", 137,
       "rank 0 was killed by signal 9 (Killed) before it joined the job, counted as exit code 137"},
  };
  for (const auto &c : cases) {
    const RunResult run = RunTarvorun(Job(c.nproc, {"others:hello", c.directive}));
    EXPECT_EQ(run.exit_code, c.exit_code) << c.directive << run.err;
    EXPECT_EQ(run.err, std::string("tarvorun: ") + c.line + "\n") << c.directive;
    EXPECT_EQ(ParseReport(run.out).size(), 0u) << c.directive << run.out;
  }
}

TEST(Tarvorun, RankZerosFailureEventEndsTheJobBeforeTheOtherRanks) {
  for (const char *how : {"exit", "linger"}) {
    const RunResult run = RunTarvorun({"-n", "3", "--timeout", "60", FAILING_RANK, how});
    EXPECT_EQ(run.exit_code, 1) << how << run.err;
    EXPECT_TRUE(Contains(run.err, "rank 0 reported a failed start-up (event tarvorun."))
        << how << run.err;
    // tarvorun made the event before rank 0 started; no other rank was started.
    EXPECT_EQ(run.out, "R0 event-existed yes\n") << how;
    // The event's name is cut out of the message: 7 is the length of "(event ", and the name runs
    // up to " set)". It is then turned into a path to see that the event has gone too.
    const size_t name = run.err.find("(event ") + 7, end = run.err.find(" set)", name);
    ASSERT_NE(end, std::string::npos) << run.err;
    const std::string event = run.err.substr(name, end - name);
    struct stat info {};
    EXPECT_NE(stat(tarvo::platform::NamedEventPath(event.c_str()).c_str(), &info), 0)
        << "the failure event " << event << " outlived the job";
  }
}

TEST(Tarvorun, ExitsWithTheFirstFailureOfARank) {
  // The wait-gone directives fix the order in which failures are collected, which decides the exit
  // code where several ranks fail. The message checked may belong to a later failure than the
  // code, as each is reported. A nullptr message means that tarvorun must say nothing at all.
  const struct {
    int nproc;
    std::vector<std::string> directives;
    int exit_code;
    const char *message;
  } cases[] = {
      {3, Meet(3, {"all:hello"}), 0, nullptr},
      {3, Meet(3, {"1:exit:3"}), 3, "rank 1 exited with code 3"},
      {3, Meet(3, {"2:signal:10"}), 138, "rank 2 was killed by signal 10"},
      {3, Meet(3, {"2:signal:9", "1:wait-gone:2", "1:exit:3"}), 137, "counted as exit code 137"},
      // Rank 1 fails only once rank 2's failure has been collected.
      {3, Meet(3, {"2:exit:5", "1:wait-gone:2", "1:exit:3"}), 5, "rank 1 exited with code 3"},
      {4, Meet(4, {"3:exit:6", "0:wait-gone:3", "0:exit:2"}), 6, "rank 0 exited with code 2"},
      // A transport failure's code (1) collected first is the echo of a peer that went
      // before it: a later death by a signal, or a code of the program's own, names the cause.
      {3, Meet(3, {"1:exit:1", "2:wait-gone:1", "2:signal:9"}), 137, "counted as exit code 137"},
      {3, Meet(3, {"1:exit:1", "2:wait-gone:1", "2:exit:3"}), 3, "rank 2 exited with code 3"},
      {3, Meet(3, {"1:exit:3", "2:wait-gone:1", "2:exit:1"}), 3, "rank 2 exited with code 1"},
      {1, {"0:exit:7"}, 7, "rank 0 exited with code 7"},
      {1, {"0:hello"}, 0, nullptr},
  };
  for (const auto &c : cases) {
    // A new directory for each case keeps the pids of an earlier job out of the count below.
    ScratchDir dir;
    const RunResult run = RunTarvorun(Job(c.nproc, Concat({"--dir", dir.path()}, c.directives)));
    const std::string what = ::testing::PrintToString(c.directives);
    EXPECT_EQ(run.exit_code, c.exit_code) << what << run.err;
    if (c.message != nullptr) {
      EXPECT_TRUE(Contains(run.err, c.message)) << what << run.err;
    } else {
      EXPECT_EQ(run.err, "") << what;
    }
    // Every rank left its pid, so all were started even where the job failed.
    EXPECT_EQ(dir.Pids().size(), static_cast<size_t>(c.nproc)) << what;
  }
}

// Every process of the job has gone once tarvorun returns.
void ExpectAllGone(const ScratchDir &dir, size_t nproc) {
  const std::map<int, pid_t> pids = dir.Pids();
  // The count comes first in importance: with no pids recorded, the loop below would pass without
  // checking anything.
  EXPECT_EQ(pids.size(), nproc);
  for (const auto &[rank, pid] : pids) {
    EXPECT_FALSE(ProcessExists(pid)) << "rank " << rank << " (pid " << pid << ") survived";
    // A survivor is killed so that a failing test leaves no process behind.
    if (ProcessExists(pid)) kill(pid, SIGKILL);
  }
}

TEST(Tarvorun, TheTimeOutEndsEveryProcess) {
  // The second case tells ranks 1 and 2 to ignore the termination signal; they have to be gone all
  // the same, and the exit code stays 124.
  const struct {
    std::vector<std::string> directives;
    int exit_code;
  } cases[] = {
      {{"0:listen", "all:sleep:60000"}, 124},
      {{"0:listen", "1:ignore-term", "2:ignore-term", "all:sleep:60000"}, 124},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    // These options replace Job's default time-out, and the fraction must be honoured and printed
    // back as 1.5. The ranks would sleep for 60 s, so only the time-out can end the job this
    // early.
    const RunResult run =
        RunTarvorun(Job(3, Concat({"--dir", dir.path()}, c.directives), {"--timeout", "1.5"}));
    const std::string what = ::testing::PrintToString(c.directives);
    EXPECT_EQ(run.exit_code, c.exit_code) << what << run.err;
    EXPECT_TRUE(Contains(run.err, "the job's time-out of 1.5 s has passed")) << what << run.err;
    ExpectAllGone(dir, 3);
  }
}

TEST(Tarvorun, ASignalToTarvorunEndsEveryProcess) {
  // The expected codes are 128 plus the signal: 143 for SIGTERM, 130 for SIGINT and 129 for
  // SIGHUP.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir dir;
    // Started without waiting for its end, so that the test can send the signal while the job
    // runs.
    Tarvorun tarvorun(Job(3, {"--dir", dir.path(), "0:listen", "1:ignore-term", "all:sleep:60000"}),
                      InheritedEnvironment());
    while (dir.Pids().size() < 3) usleep(10000);
    // All three ranks have recorded their pids by now. An earlier signal could find some of them
    // not yet started, and ExpectAllGone would then miss pids.
    kill(tarvorun.pid(), sig);
    const RunResult run = tarvorun.Finish();
    EXPECT_EQ(run.exit_code, 128 + sig) << run.err;
    EXPECT_TRUE(Contains(run.err, "interrupted by signal " + std::to_string(sig))) << run.err;
    ExpectAllGone(dir, 3);
  }
}

TEST(Tarvorun, ARanksAbnormalEndEndsTheJob) {
  const struct {
    int nproc;
    std::vector<std::string> directives;
    int exit_code;
    const char *message;  // nullptr: the job ends by itself, silently
  } cases[] = {
      {2, {"1:exit:4", "0:ignore-term", "0:sleep:60000"}, 4, "rank 1 exited with code 4"},
      {4,
       {"2:signal:9", "all:sleep:60000"},
       137,
       "rank 2 was killed by signal 9 (Killed), counted as exit code 137"},
      {4, {"0:exit:3", "others:sleep:60000"}, 3, "rank 0 exited with code 3"},
      // Code 0 before the end ends the job as well, with code 1.
      {4, {"2:exit:0", "all:sleep:60000"}, 1, "rank 2 exited with code 0 before MPI_Finalize"},
      {2, {"0:exit:0", "1:sleep:60000"}, 1, "rank 0 exited with code 0 before MPI_Finalize"},
      // A rank's normal end changes nothing: rank 0 goes on and ends well.
      {4, {"0:wait-gone:3", "0:sleep:1500", "0:hello"}, 0, nullptr},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    const std::vector<std::string> directives =
        Concat({"--dir", dir.path()}, Meet(c.nproc, c.directives));
    const RunResult run = RunTarvorun(Job(c.nproc, directives, {"--timeout", "60"}));
    const std::string what = ::testing::PrintToString(c.directives);
    EXPECT_EQ(run.exit_code, c.exit_code) << what << run.err;
    if (c.message != nullptr) {
      // One line says which rank ended the job and how; nothing else is reported.
      EXPECT_EQ(run.err, std::string("tarvorun: ") + c.message + "; ending the job\n") << what;
    } else {
      EXPECT_EQ(run.err, "") << what;
      EXPECT_EQ(Count(ParseReport(run.out), 0, "hello"), 1u) << what << run.out;
    }
    ExpectAllGone(dir, static_cast<size_t>(c.nproc));
  }
}

// An IPv4 address of this host outside 127.x, which tarvorun takes for another host; empty when
// there is none.
std::string OtherAddressOfThisHost() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (const ifaddrs *entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be ruled out before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr, text,
              sizeof text);
    if (!std::string(text).starts_with("127.")) found = text;
  }
  // found holds a copy of the text, so the list can be released before returning.
  freeifaddrs(list);
  return found;
}

// Whether pid is still a process that runs (a zombie has ended).
bool StillRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No such file, or nothing to read from it, means that the process has been collected already.
  if (!std::getline(stat, line)) return false;
  // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses, so
  // the last ')' is the one that closes it. In "42 (a) b) S 1" the state S stands two characters
  // after that one.
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

TEST(Tarvorun, KillingTarvorunOutrightEndsItsRanks) {
  // Ranks on this host go with tarvorun; a remote shell's far side ends its rank when its
  // session's input ends (fake_ssh's "remote" shell dies with tarvorun, as ssh would).
  const std::string other = OtherAddressOfThisHost();
  std::vector<std::vector<std::string>> placements = {{}};
  if (!other.empty()) placements.push_back({"--hosts", other, "--remote-start", FAKE_SSH});
  for (const auto &placement : placements) {
    for (const int nproc : {2, 4}) {
      ScratchDir dir;
      Tarvorun tarvorun(
          Job(nproc, {"--dir", dir.path(), "0:listen", "1:ignore-term", "all:sleep:60000"},
              Concat({"--timeout", "60"}, placement)),
          InheritedEnvironment());
      // At most 3000 waits of 10 ms, about 30 s, for all pids to appear.
      for (int tries = 0; tries < 3000 && dir.Pids().size() < static_cast<size_t>(nproc); ++tries) {
        usleep(10000);
      }
      // SIGKILL cannot be caught, so tarvorun has no chance to end its ranks itself.
      kill(tarvorun.pid(), SIGKILL);
      EXPECT_EQ(tarvorun.Finish().exit_code, 128 + SIGKILL);
      // The waits only bound a fault.
      const std::string what = ::testing::PrintToString(placement) + " " + std::to_string(nproc);
      EXPECT_EQ(dir.Pids().size(), static_cast<size_t>(nproc)) << what;
      // Each rank gets up to 500 waits of 10 ms, about 5 s. A zombie counts as ended, because who
      // collects an orphan, and when, is out of this test's hands.
      for (const auto &[rank, pid] : dir.Pids()) {
        for (int tries = 0; tries < 500 && StillRuns(pid); ++tries) usleep(10000);
        EXPECT_FALSE(StillRuns(pid)) << what << ": rank " << rank << " outlived tarvorun";
        if (StillRuns(pid)) kill(pid, SIGKILL);
      }
    }
  }
}

// Directives with which every rank shows what it got and rank 0 hears from the others.
std::vector<std::string> ShowAndMeet(int nproc) {
  // The closing "--" separates directives from plain arguments, so words appended after this list
  // reach the ranks as arguments even if they look like directives.
  return Meet(nproc, {"all:env", "all:args", "all:bind-comnic", "--"});
}

std::string AddressOf(const std::string &host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  // The text returned on failure equals no address, so a comparison with it fails and names the
  // host.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return "unresolved " + host;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr, text,
            sizeof text);
  freeaddrinfo(found);
  return text;
}

std::string UpperCase(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold; hence the cast.
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Tarvorun, ArgumentsArriveIntactAndRanksMeetRankZero) {
  const std::string fake_ssh = FAKE_SSH;
  const std::string other = OtherAddressOfThisHost();
  struct Case {
    const char *how;
    std::vector<std::string> options;
    // As TARVO_TEST_HOST shows them, "" for a host started directly; empty: no --hosts.
    std::vector<std::string> hosts;
    std::vector<std::string> addresses;  // expected MPI_COMNIC of each host
  };
  std::vector<Case> cases = {
      // A job of this host alone listens on loopback only.
      {"locally", {}, {}, {"127.0.0.1"}},
      // Entries naming this host start directly: the remote-start command is never looked for.
      {"on entries naming this host",
       {"--hosts", "LocalHost,127.0.0.2," + UpperCase(HostName()), "--remote-start",
        "no-such-command-here"},
       {"", "", ""},
       {"127.0.0.1", "127.0.0.2", ""}},
  };
  if (other.empty()) {
    std::printf("no address of this host outside 127.x: the remote-start cases do not run\n");
  } else {
    // Beside a host elsewhere, this host's ranks have its address on the route there, which
    // is `other` itself.
    cases.push_back({"through a remote shell",
                     {"--hosts", other + ",127.0.0.2", "--remote-start", fake_ssh},
                     {other, ""},
                     {other, other}});
    cases.push_back(
        {"as an argument vector",
         {"--hosts", "localhost," + other, "--remote-start", "env TARVO_TEST_HOST={host}"},
         {"", other},
         {other, other}});
  }
  cases[1].addresses[2] = AddressOf(HostName());
  const int nproc = 3;
  for (const auto &c : cases) {
    const std::vector<std::string> options = Concat({"--timeout", "60"}, c.options);
    const RunResult run =
        RunTarvorun(Job(nproc, Concat(ShowAndMeet(nproc), kAwkwardWords), options));
    ASSERT_EQ(run.exit_code, 0) << c.how << run.err;
    const RankReport report = ParseReport(run.out);
    std::vector<std::string> heard = report.at(0).at("heard");
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "2"})) << c.how;
    for (int rank = 0; rank < nproc; ++rank) {
      const size_t host = c.hosts.empty() ? 0 : static_cast<size_t>(rank) % c.hosts.size();
      std::map<std::string, std::string> env = EnvOf(report, rank);
      EXPECT_EQ(report.at(rank).at("arg"), kAwkwardWords) << c.how << " rank " << rank;
      EXPECT_EQ(report.at(rank).at("argc")[0], std::to_string(kAwkwardWords.size()));
      EXPECT_EQ(report.at(rank).at("comnic-local")[0], "yes") << c.how << " rank " << rank;
      EXPECT_EQ(env["MPI_COMNIC"], c.addresses[host]) << c.how << " rank " << rank;
      EXPECT_EQ(env["MPI_ROOTHOST"], c.addresses[0]) << c.how << " rank " << rank;
      EXPECT_EQ(env["MPI_IPROC"], std::to_string(rank)) << c.how;
      EXPECT_EQ(env["MPI_NPROC"], std::to_string(nproc)) << c.how;
      EXPECT_EQ(env.contains("MPI_EXTRA"), rank == 0) << c.how << " rank " << rank;
      // The job's one secret reaches every rank, through a remote shell's input too.
      EXPECT_EQ(env["TARVO_JOB_SECRET"].size(), 64u) << c.how << " rank " << rank;
      EXPECT_EQ(env["TARVO_JOB_SECRET"], EnvOf(report, 0)["TARVO_JOB_SECRET"]) << c.how;
      if (!c.hosts.empty()) {
        EXPECT_EQ(env["TARVO_TEST_HOST"], c.hosts[host]) << c.how;
      }
    }
  }
}

TEST(Tarvorun, ForwardsWholeLinesOfEveryRank) {
  const int nproc = 4, lines = 300, error_lines = 100;
  const RunResult run = RunTarvorun(
      Job(nproc, Meet(nproc, {"all:lines:" + std::to_string(lines),
                              "all:errlines:" + std::to_string(error_lines), "2:tail:TAIL"})));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Both streams go through the same checks. The count also tells them apart below, so lines and
  // error_lines must stay different.
  for (const auto &[stream, per_rank] :
       {std::pair{run.out, lines}, std::pair{run.err, error_lines}}) {
    std::string text = stream;
    // The tail has no newline of its own and may stand in front of another line. It is cut out
    // once, wherever it landed, and must not occur again.
    const size_t tail = text.find("TAIL");
    if (per_rank == lines) {
      ASSERT_NE(tail, std::string::npos);
      text.erase(tail, 4);
      EXPECT_EQ(text.find("TAIL"), std::string::npos);
    }
    // next[r] is the index expected next from rank r. Each rank's lines must keep their order,
    // while lines of different ranks may alternate freely.
    std::vector<int> next(nproc, 0);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // These lines come from the meeting with rank 0 and are not part of the numbered output.
      if (line.starts_with("R0 listening") || line.starts_with("R0 heard")) continue;
      int rank = -1, index = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "R%d line %d ", &rank, &index), 2) << line;
      // Checked before rank is used as an index into next.
      ASSERT_TRUE(rank >= 0 && rank < nproc) << line;
      // What fake_rank writes, to the byte: any mixing of lines shows.
      const std::string written = "R" + std::to_string(rank) + " line " + std::to_string(index) +
                                  " " + std::string(100 + index % 50, '0');
      ASSERT_EQ(line, written);
      EXPECT_EQ(index, next[rank]++) << line;
    }
    // Each rank must have reached its full count, so a line missing at the end shows too.
    EXPECT_EQ(next, std::vector<int>(nproc, per_rank));
  }
}

TEST(Tarvorun, RefusesAJobItCannotStart) {
  ScratchDir dir;
  // The port file's path has to stay below 100 bytes, as the first test expects, so one component
  // of 100 characters already makes it too long.
  const std::string long_tmpdir = dir.path() + "/" + std::string(100, 'd');
  std::filesystem::create_directory(long_tmpdir);
  // Each of these is found out before a rank runs: exit code 2, a message that names the cause,
  // and nothing on standard output. Names under .invalid are reserved never to resolve, so that
  // case does not depend on the network.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> variables;
    const char *message;
  } cases[] = {
      {{"-n", "2", "/nonexistent/prog"}, {}, "cannot run /nonexistent/prog"},
      {{"-n", "2", "no-such-program-here"}, {}, "not found in PATH"},
      {{"-n", "2", "--hosts", "no-such-host.invalid", "--remote-start", FAKE_SSH, FAKE_RANK},
       {},
       "cannot resolve host no-such-host.invalid"},
      {{"-n", "2", "--hosts", "198.51.100.7", "--remote-start", "no-such-command-here", FAKE_RANK},
       {},
       "no-such-command-here not found"},
      {{"-n", "2", FAKE_RANK}, {"TMPDIR=" + long_tmpdir}, "MPI_EXTRA would be"},
      {{"-n", "0", FAKE_RANK}, {}, "Try 'tarvorun --help'"},
      {{"-np", "1024", FAKE_RANK}, {}, "Current implementation limited to 1023 processes"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> env = InheritedEnvironment();
    // Replaced rather than appended, as two entries for TMPDIR would leave open which one counts.
    for (const std::string &variable : c.variables) env = WithVariable(env, variable);
    const RunResult run = RunTarvorun(c.args, env);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exit_code, 2) << what;
    EXPECT_TRUE(Contains(run.err, c.message)) << what << run.err;
    // The fake rank was given no directives, so this is a weaker sign than the exit code, but any
    // stray text on standard output still fails.
    EXPECT_EQ(run.out, "") << what;
  }
  // Help that was asked for is a success and goes to standard output, unlike the refusals above,
  // whose messages are looked for in run.err.
  const RunResult help = RunTarvorun({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: tarvorun -n N")) << help.out;
  for (const char *section : {"\nOptions:\n", "\nExit status:\n", "\nEnvironment:\n"}) {
    EXPECT_TRUE(Contains(help.out, section)) << section;
  }
}

}  // namespace
}  // namespace launcher_test
