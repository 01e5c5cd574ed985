// A rank of a test job that drives the transport directly, by its arguments.
//
//   transport_rank DIRECTIVE... [-- PAYLOAD...]
//
// Every directive WHO:ACTION[:ARG...] whose WHO (ranks separated by commas, "all", or
// "others": all but rank 0) matches this process's rank (MPI_IPROC, 0 when unset) runs, in order.
// Lines printed begin with "R<rank> "; a failed check prints "R<rank> FAIL ..." on standard error
// and exits 3.
//
//   init                     start the transport (the arguments go through it)
//   state                    print "state RANK SIZE LAUNCHED" as the start-up set them
//   ports                    print "ports LISTEN CONTROL" of this process
//   send:DEST:TYPE:LEN[:N]   send N (1) messages; DEST may be "self"
//   recv:TYPE:CAP[:N]        receive N (1) messages into a buffer of CAP bytes and check
//                            each; prints "recv TYPE LEN SOURCE RESULT" (RESULT 0 or 2)
//   probe:TYPE               print "probe TYPE FOUND SOURCE"
//   mesh:ROUNDS              every rank sends ROUNDS messages of several sizes to every rank
//                            under type 0 and under its own type (rank + 1), then takes and
//                            checks all it is sent, in order per sender and type
//   connected:RANK           check that a connection to RANK exists (taken from the peer)
//   reuse:DEST:N             N more sends to DEST must keep its connection
//   sockets:N                wait (10 s at most) until exactly N data connections are open
//   stopped                  check that the shut-down saw both transport threads end
//   info:RANK                print "info RANK PID <hex host> <hex exename>"
//   mark:TEXT                append "R<rank> TEXT" to the file named by TRANSPORT_TEST_LOG
//   args                     print "argc N" and "arg I <hex>" for each payload argument
//   argv                     print "argv N" and "argv I <hex>" for the arguments as the
//                            start-up left them
//   sleep:MS                 sleep
//   end                      shut the transport down; prints "end RESULT"
//   exit:CODE                exit
//
// Payloads carry a sequence number per sender and type in their first 4 bytes (when they
// have 4) and a pattern derived from sender, type and sequence in the others.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "payload_pattern.h"
#include "support/rank_lines.h"
#include "transport/control.h"
#include "transport/proc_table.h"
#include "transport/startup.h"
#include "transport/transport.h"

namespace {

int g_rank = 0;
int g_argc = 0;
char **g_argv = nullptr;
int g_init_rank = -1, g_init_size = -1;  // what the start-up returned
std::vector<std::string> g_payload;
// Next sequence number per (peer, type): sent to, and expected from.
std::map<std::pair<int, int>, int> g_sent, g_expected;

using test_support::Fail;
using test_support::Say;

std::string Hex(const char *text) {
  std::string out;
  char byte[3];
  for (const char *p = text; *p; ++p) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
    out += byte;
  }
  return out;
}

void Send(int dest, int type, int length) {
  const int seq = g_sent[{dest, type}]++;
  std::string data = transport_test::Payload(g_rank, type, seq, length);
  NT_PIbsend(type, data.data(), length, dest, 0);
}

// Receives one message of `type` and checks it against what its sender sent: the next
// sequence number of that sender and type, and the pattern. Returns its length.
int ReceiveChecked(int type, int capacity, int *result_out = nullptr) {
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1);
  int received = -1;
  const int result = Recv(type, buffer.data(), capacity, 0, &received);
  const int source = g_nRecvSource;
  if (result_out) *result_out = result;
  if (!IsRank(source)) Fail("recv type %d: source %d outside the job", type, source);
  const int seq = g_expected[{source, type}]++;
  const int checked = result == 0 ? received : capacity;
  const std::string expected = transport_test::Payload(source, type, seq, checked);
  if (std::memcmp(buffer.data(), expected.data(), expected.size()) != 0) {
    Fail("recv type %d from %d: message %d is not the one sent", type, source, seq);
  }
  Say("recv %d %d %d %d", type, received, source, result);
  return received;
}

int CountDataSockets() {
  int sockets = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *entry = readdir(dir)) {
    char link[64] = {};
    std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(path.c_str(), link, sizeof link - 1) > 0 &&
        std::strncmp(link, "socket:", 7) == 0) {
      ++sockets;
    }
  }
  closedir(dir);
  return sockets - 2;  // the data and control listeners
}

template <typename Count>
void AwaitCount(const char *what, int wanted, Count count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int seen = count();
  while (seen != wanted) {
    if (std::chrono::steady_clock::now() >= until) Fail("%s: %d, expected %d", what, seen, wanted);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = count();
  }
  Say("%s %d", what, seen);
}

constexpr int kMeshSizes[] = {0, 1, 100, 1052, 5000, 70000};
constexpr int kMeshCapacity = 70000;

// Sends start at a different peer on every rank, so that first connects cross each other.
void Mesh(int rounds) {
  const int n = g_nNproc;
  for (int round = 0; round < rounds; ++round) {
    const int length = kMeshSizes[round % std::size(kMeshSizes)];
    for (int k = 1; k <= n; ++k) {
      const int dest = (g_rank + k) % n;
      Send(dest, 0, length);
      Send(dest, g_rank + 1, length);
    }
  }
  for (int i = 0; i < rounds * n; ++i) ReceiveChecked(0, kMeshCapacity);
  for (int source = 0; source < n; ++source) {
    for (int round = 0; round < rounds; ++round) ReceiveChecked(source + 1, kMeshCapacity);
  }
  Say("mesh done");
}

int Number(const std::vector<std::string> &args, size_t i, int fallback) {
  return i < args.size() ? std::atoi(args[i].c_str()) : fallback;
}

int Dest(const std::string &text) { return text == "self" ? g_rank : std::atoi(text.c_str()); }

SOCKET DataSocket(int rank) { return pProcTable[rank].sock.load(); }

void Run(const std::string &action, const std::vector<std::string> &args) {
  if (action == "init") {
    MPID_NT_Tcp_Init(&g_argc, &g_argv, &g_init_rank, &g_init_size);
    Say("init");
  } else if (action == "state") {
    Say("state %d %d %d %d %d", g_nIproc, g_nNproc, g_bLaunched ? 1 : 0, g_init_rank, g_init_size);
  } else if (action == "ports") {
    Say("ports %d %d", pProcTable[g_nIproc].listen_port, pProcTable[g_nIproc].control_port);
  } else if (action == "send") {
    for (int i = 0; i < Number(args, 3, 1); ++i) {
      Send(Dest(args.at(0)), Number(args, 1, 0), Number(args, 2, 0));
    }
  } else if (action == "recv") {
    for (int i = 0; i < Number(args, 2, 1); ++i)
      ReceiveChecked(Number(args, 0, 0), Number(args, 1, 0));
  } else if (action == "probe") {
    const int found = NT_PIprobe(Number(args, 0, 0));
    Say("probe %d %d %d", Number(args, 0, 0), found, found ? g_nRecvSource : -1);
  } else if (action == "mesh") {
    Mesh(Number(args, 0, 1));
  } else if (action == "connected") {
    if (DataSocket(Number(args, 0, 0)) == INVALID_SOCKET)
      Fail("no connection to %d", Number(args, 0, 0));
    Say("connected %d", Number(args, 0, 0));
  } else if (action == "reuse") {
    const int dest = Number(args, 0, 0);
    const SOCKET before = DataSocket(dest);
    if (before == INVALID_SOCKET) Fail("reuse: no connection to %d yet", dest);
    for (int i = 0; i < Number(args, 1, 1); ++i) Send(dest, 7, 64);
    if (DataSocket(dest) != before) Fail("reuse: the connection to %d changed", dest);
    Say("reused %d", dest);
  } else if (action == "sockets") {
    AwaitCount("sockets", Number(args, 0, 0), CountDataSockets);
  } else if (action == "stopped") {
    if (g_hCommunicationThread != nullptr || g_hControlLoopThread != nullptr) {
      Fail("a transport thread was still running after the shut-down");
    }
    Say("stopped");
  } else if (action == "info") {
    char *host = nullptr, *exename = nullptr;
    const int pid = MPID_NT_Tcp_GetProcessInfo(Number(args, 0, 0), &host, &exename);
    Say("info %d %d %s %s", Number(args, 0, 0), pid, host ? Hex(host).c_str() : "-",
        exename ? Hex(exename).c_str() : "-");
  } else if (action == "mark") {
    const char *log = std::getenv("TRANSPORT_TEST_LOG");
    if (log == nullptr) Fail("mark: TRANSPORT_TEST_LOG is not set");
    std::string line = "R" + std::to_string(g_rank) + " " + args.at(0) + "\n";
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      Fail("mark: cannot write %s", log);
    }
    close(fd);
  } else if (action == "args") {
    Say("argc %zu", g_payload.size());
    for (size_t i = 0; i < g_payload.size(); ++i)
      Say("arg %zu %s", i, Hex(g_payload[i].c_str()).c_str());
  } else if (action == "argv") {
    Say("argv %d", g_argc);
    for (int i = 0; i < g_argc; ++i) Say("argv %d %s", i, Hex(g_argv[i]).c_str());
  } else if (action == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(Number(args, 0, 0)));
  } else if (action == "end") {
    Say("end %d", MPID_NT_Tcp_End());
  } else if (action == "exit") {
    std::exit(Number(args, 0, 0));
  } else {
    Fail("unknown action %s", action.c_str());
  }
}

bool Matches(const std::string &who) {
  if (who == "all") return true;
  if (who == "others") return g_rank != 0;
  std::istringstream ranks(who);
  for (std::string rank; std::getline(ranks, rank, ',');) {
    if (!rank.empty() && std::atoi(rank.c_str()) == g_rank) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  const char *iproc = std::getenv("MPI_IPROC");
  g_rank = iproc ? std::atoi(iproc) : 0;
  test_support::g_line_rank = g_rank;
  g_argc = argc;
  g_argv = argv;
  std::vector<std::string> directives;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (argv[i][0] != '-') directives.push_back(argv[i]);  // options are the start-up's
  }
  for (++i; i < argc; ++i) g_payload.push_back(argv[i]);
  for (const std::string &directive : directives) {
    std::vector<std::string> parts = test_support::SplitDirective(directive);
    if (parts.size() < 2) Fail("malformed directive %s", directive.c_str());
    if (!Matches(parts[0])) continue;
    Run(parts[1], std::vector<std::string>(parts.begin() + 2, parts.end()));
  }
  return 0;
}
