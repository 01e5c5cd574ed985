// Fake peers for the transport's wire protocols: raw TCP sockets on the loopback address,
// the bytes of the control messages and frames, and a real transport_rank to talk to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace protocol_test {

// Little-endian signed 32-bit, as on the wire.
std::string Int32(int value);
int Int32At(const std::string &bytes, size_t offset);
// text and NUL bytes up to size.
std::string Field(const std::string &text, size_t size);
std::string Frame(int type, const std::string &payload);
std::string Registration(int rank, int listen_port, int control_port, const std::string &host,
                         const std::string &exename, int pid);
std::string Query(char command, int rank);

// The job's secret every RealRank is given, and the proof that opens each connection: the
// accepting side's nonce; the connecting side's nonce, rank and HMAC; the accepting side's HMAC.
enum class Channel : char { kData = 'D', kControl = 'C' };
extern const char kJobSecretHex[];
std::string ProofMac(const std::string &secret_hex, Channel channel, bool accepting,
                     const std::string &accepting_nonce, const std::string &connecting_nonce,
                     int rank);
std::string RandomNonce();

// One end of a TCP connection.
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer();
  Peer(Peer &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Peer &operator=(Peer &&other) noexcept;

  // Connects to 127.0.0.1:port.
  static Peer Connect(int port);

  // Connects and proves the job as `rank`, with the secret given (the job's by default);
  // whether the other side's answer proved it too goes to *answered when given.
  static Peer ConnectProven(int port, Channel channel, int rank,
                            const std::string &secret_hex = kJobSecretHex,
                            bool *answered = nullptr);
  // The connecting side's proof on this connection: true when the answer proves the job.
  bool ProveAs(Channel channel, int rank, const std::string &secret_hex = kJobSecretHex);

  void Send(const std::string &bytes);
  // Exactly n bytes, or what came before the end of the stream or the time-out.
  std::string Receive(size_t n, int timeout_ms = 10000);
  // True when the other end closes with nothing more to read.
  bool AtEnd(int timeout_ms = 10000);
  // True when nothing arrives (and the connection stays open) for ms.
  bool Quiet(int ms);
  void Close();

 private:
  int fd_;
};

class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener &) = delete;
  Listener &operator=(const Listener &) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }
  Peer Accept(int timeout_ms = 10000);
  // Accepts and checks the connecting side's proof, which must be for `rank`, and answers it.
  Peer AcceptProven(Channel channel, int rank);
  // Stops listening: connections to the port are refused from now on.
  void Close();

 private:
  int fd_;
  int port_;
};

// Which of the listeners has a connection waiting first; -1 on time-out.
int FirstReady(const std::vector<const Listener *> &listeners, int timeout_ms = 10000);

// The process under test: transport_rank as rank `rank` of `nproc`, advertising 127.0.0.1.
class RealRank {
 public:
  // Rank 0 is started as launched: the test learns its control port from MPI_EXTRA. Other
  // ranks register with the fake rank 0 listening on root_port.
  RealRank(int rank, int nproc, const std::vector<std::string> &directives, int root_port = -1);

  test_support::ChildProcess &process() { return *process_; }
  int pid() const { return process_->pid(); }
  // Rank 0's control port, once it has written it.
  int ControlPort();
  test_support::ChildProcess::Result Finish() { return process_->Finish(30000); }
  // Its host state (TARVO_ROOT): event log and named events.
  const std::string &state_root() const { return dir_.path(); }

 private:
  test_support::ScratchDir dir_;
  std::string extra_;
  std::unique_ptr<test_support::ChildProcess> process_;
};

// The process ended with exit code 1, having written `text` on standard output, and no
// sanitizer found a fault.
void ExpectFatal(const test_support::ChildProcess::Result &result, const std::string &text,
                 const std::string &what = "");

// The executable's full path, as a registration carries it.
std::string RankExecutable();

// The texts of the events written to the event log below a host state (TARVO_ROOT), oldest
// first.
std::vector<std::string> EventTexts(const std::string &state_root);

// How many of them are `text`.
int CountEvents(const std::string &state_root, const std::string &text);

}  // namespace protocol_test
