/*
 * Plays the other side of a transport rank's conversations: it builds the messages byte by byte,
 * carries them over loopback TCP sockets and starts the real process under test. Every connection
 * made or taken with a proof begins with the same exchange of nonces and MACs, and ProofMac
 * computes both sides' MACs, so the two directions cannot drift apart. Reads wait with a time-out
 * and report silence as a short or empty result, while a failed connect or send throws.
 * Descriptors belong to the peer or listener holding them, with -1 meaning none.
 */
#include "fake_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

#include <sodium.h>

#include "platform/eventlog.h"

namespace protocol_test {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Clamped at 0 because poll takes a negative time-out as "wait for ever"; once the deadline has
// passed, poll only looks and returns.
int MillisecondsLeft(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Also true at the end of the stream or on a socket error, not just for data; Receive and AtEnd
// rely on this to notice a close without waiting out the time-out.
bool Readable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, timeout_ms) > 0;
}

}  // namespace

// 64 hex digits, the 32 bytes ProofMac demands.
const char kJobSecretHex[] = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";

std::string ProofMac(const std::string &secret_hex, Channel channel, bool accepting,
                     const std::string &accepting_nonce, const std::string &connecting_nonce,
                     int rank) {
  unsigned char secret[32];
  size_t length = 0;
  // Bad digits and too many bytes make the conversion fail; a secret that is too short converts
  // well and is caught only by the length check.
  if (sodium_hex2bin(secret, sizeof secret, secret_hex.data(), secret_hex.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != sizeof secret) {
    throw std::runtime_error("bad secret");
  }
  // With 32-byte nonces this is 5 + 1 + 1 + 32 + 32 + 4 = 75 bytes. The channel and side letters
  // make the MACs differ between data and control and between the two sides. The accepting side's
  // nonce comes first whichever side is proving.
  const std::string text = std::string("TARVO") + static_cast<char>(channel) +
                           (accepting ? 'A' : 'C') + accepting_nonce + connecting_nonce +
                           Int32(rank);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret, sizeof secret);
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(text.data()),
                                text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return std::string(reinterpret_cast<const char *>(mac), sizeof mac);
}

std::string RandomNonce() {
  if (sodium_init() < 0) throw std::runtime_error("no libsodium");
  std::string nonce(32, '\0');
  randombytes_buf(nonce.data(), nonce.size());
  return nonce;
}

// Lowest byte first whatever the host's byte order: 5000 is 0x1388 and becomes 88 13 00 00.
// Shifting the unsigned value keeps negative numbers well defined.
std::string Int32(int value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  return bytes;
}

// Each byte passes through unsigned char, or 0x88 could widen to 0xFFFFFF88 and overwrite the
// higher bytes. Throws std::out_of_range when fewer than four bytes follow offset.
int Int32At(const std::string &bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
  return static_cast<int>(value);
}

// Text of size bytes or more fills the field with no NUL at its end.
std::string Field(const std::string &text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  return field;
}

// The length counts the payload alone, so a 6-byte payload makes a frame of 4 + 4 + 6 = 14 bytes.
std::string Frame(int type, const std::string &payload) {
  return Int32(type) + Int32(static_cast<int>(payload.size())) + payload;
}

// Offsets: command 0, rank 1, listen port 5, control port 9, host 13, executable 113, pid 369; 373
// bytes in all.
std::string Registration(int rank, int listen_port, int control_port, const std::string &host,
                         const std::string &exename, int pid) {
  return std::string(1, '\0') + Int32(rank) + Int32(listen_port) + Int32(control_port) +
         Field(host, 100) + Field(exename, 256) + Int32(pid);
}

std::string Query(char command, int rank) { return std::string(1, command) + Int32(rank); }

Peer::~Peer() { Close(); }

// Closes the connection held so far before taking over the other's, which is left empty so that
// its destructor closes nothing.
Peer &Peer::operator=(Peer &&other) noexcept {
  Close();
  fd_ = other.fd_;
  other.fd_ = -1;
  return *this;
}

Peer Peer::Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  return Peer(fd);
}

Peer Peer::ConnectProven(int port, Channel channel, int rank, const std::string &secret_hex,
                         bool *answered) {
  Peer peer = Connect(port);
  const bool proven = peer.ProveAs(channel, rank, secret_hex);
  if (answered) *answered = proven;
  return peer;
}

// The accepting side speaks first, so a short challenge means that it closed or stayed silent, and
// nothing is sent. Otherwise 32 + 4 + 32 = 68 bytes go out, and only the MAC made with the
// accepting letter counts as an answer.
bool Peer::ProveAs(Channel channel, int rank, const std::string &secret_hex) {
  const std::string accepting = Receive(32);
  if (accepting.size() != 32) return false;
  const std::string own = RandomNonce();
  Send(own + Int32(rank) + ProofMac(secret_hex, channel, false, accepting, own, rank));
  return Receive(32) == ProofMac(secret_hex, channel, true, accepting, own, rank);
}

void Peer::Send(const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would by default
    // end the whole test program.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<size_t>(n);
  }
}

std::string Peer::Receive(size_t n, int timeout_ms) {
  // One deadline covers all the pieces, so a slow trickle of bytes does not extend the wait.
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string bytes;
  while (bytes.size() < n && Readable(fd_, MillisecondsLeft(until))) {
    char buffer[65536];
    // Never asks for more than is still missing, so bytes of the next message stay in the socket
    // for the next call.
    ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// A reset counts as an end too. A byte that arrives instead is consumed and gives false, as does
// the time-out.
bool Peer::AtEnd(int timeout_ms) {
  if (!Readable(fd_, timeout_ms)) return false;
  char byte;
  return recv(fd_, &byte, 1, 0) <= 0;
}

bool Peer::Quiet(int ms) { return !Readable(fd_, ms); }

// Resetting to -1 makes a second call harmless; the destructor would otherwise close a number the
// system may have given to another file.
void Peer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Peer Listener::Accept(int timeout_ms) {
  if (!Readable(fd_, timeout_ms)) return Peer();
  return Peer(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

// The 68 bytes are the nonce at 0, the rank at 32 and the MAC at 36. The expected MAC is computed
// for the rank the caller names, not the one received. A mismatch marks the test failed but is
// still answered, so the exchange goes on; a short proof is not answered.
Peer Listener::AcceptProven(Channel channel, int rank) {
  Peer peer = Accept();
  const std::string nonce = RandomNonce();
  peer.Send(nonce);
  const std::string proof = peer.Receive(68);
  EXPECT_EQ(proof.size(), 68u);
  if (proof.size() != 68) return peer;
  const std::string connecting = proof.substr(0, 32);
  EXPECT_EQ(Int32At(proof, 32), rank);
  EXPECT_EQ(test_support::Hex(proof.substr(36)),
            test_support::Hex(ProofMac(kJobSecretHex, channel, false, nonce, connecting, rank)));
  peer.Send(ProofMac(kJobSecretHex, channel, true, nonce, connecting, rank));
  return peer;
}

// When several are ready in the same poll, the lowest index wins.
int FirstReady(const std::vector<const Listener *> &listeners, int timeout_ms) {
  std::vector<pollfd> fds;
  for (const Listener *listener : listeners) fds.push_back({listener->fd(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents & POLLIN) return static_cast<int>(i);
  }
  return -1;
}

RealRank::RealRank(int rank, int nproc, const std::vector<std::string> &directives, int root_port) {
  std::vector<std::string> env = {"MPI_IPROC=" + std::to_string(rank),
                                  "MPI_NPROC=" + std::to_string(nproc),
                                  "MPI_ROOTHOST=127.0.0.1",
                                  "MPI_COMNIC=127.0.0.1",
                                  "TARVO_ROOT=" + dir_.path(),
                                  std::string("TARVO_JOB_SECRET=") + kJobSecretHex};
  if (rank == 0) {
    extra_ = dir_.path() + "/port";
    // Creates the file before the process starts, so the path in MPI_EXTRA already exists when
    // rank 0 comes to write its port.
    close(open(extra_.c_str(), O_WRONLY | O_CREAT, 0644));
    env.insert(env.end(), {"MPI_JOBID=protocol" + std::to_string(getpid()), "MPI_ROOTPORT=-1",
                           "MPI_EXTRA=" + extra_});
  } else {
    env.push_back("MPI_ROOTPORT=" + std::to_string(root_port));
  }
  std::vector<std::string> argv = {TRANSPORT_RANK};
  argv.insert(argv.end(), directives.begin(), directives.end());
  process_ = std::make_unique<test_support::ChildProcess>(
      argv, test_support::Environment(test_support::kJobVariables, env));
}

int RealRank::ControlPort() {
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    const std::string record = test_support::ReadFile(extra_);
    const size_t end = record.find('\n');
    // The record is complete once a NUL follows the newline: "50123", newline, NUL gives 50123.
    // The size check matters because indexing a std::string at its size also yields NUL, which
    // would accept a record whose NUL has not been written yet.
    if (end != std::string::npos && end + 1 < record.size() && record[end + 1] == '\0') {
      return std::stoi(record.substr(0, end));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("rank 0 wrote no control port");
}

void ExpectFatal(const test_support::ChildProcess::Result &result, const std::string &text,
                 const std::string &what) {
  EXPECT_EQ(result.exit_code, 1) << what;
  EXPECT_NE(result.out.find(text), std::string::npos) << what << ": " << result.out;
  // The exit code alone would not tell, since a sanitizer may end a process with 1 as well.
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << what << ": " << result.err;
}

// Resolves symbolic links and relative parts; throws when the file does not exist.
std::string RankExecutable() { return std::filesystem::canonical(TRANSPORT_RANK).string(); }

std::vector<std::string> EventTexts(const std::string &state_root) {
  std::vector<tarvo::platform::EventRecord> events;
  // The variable is set for the whole test process and removed after the read, so a value it had
  // before does not come back.
  setenv("TARVO_ROOT", state_root.c_str(), 1);
  tarvo::platform::ReadEventLogFile(nullptr, "Application", &events);
  unsetenv("TARVO_ROOT");
  std::vector<std::string> texts;
  for (const auto &event : events) {
    // Flattened: an event with two strings gives two texts.
    for (const std::string &text : event.strings) texts.push_back(text);
  }
  return texts;
}

// Counts whole, exact matches, so a trailing newline in the logged text must be in `text` too.
int CountEvents(const std::string &state_root, const std::string &text) {
  const std::vector<std::string> texts = EventTexts(state_root);
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace protocol_test
