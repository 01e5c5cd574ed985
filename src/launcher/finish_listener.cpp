/*
 * Listens for the ranks' word that they have finished and marks a rank only when its connection
 * proves knowledge of the job secret. Each accepted connection is sent a fresh challenge, then
 * gathers its reply over as many passes as it needs until its deadline. The caller polls what
 * AppendPolled adds and hands the result to Serve, which reads from index 0, so these entries must
 * come first and nothing may change the pending list in between. Sockets are non-blocking, so a
 * silent peer does not hold up a pass.
 */
#include "launcher/finish_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvo::launcher {

namespace {

// Connections taken in one pass, so that a crowd of them cannot hold up the output.
constexpr int kAcceptsPerPass = 64;
// Room for connections under way beyond one per rank.
constexpr size_t kSpareConnections = 64;

}  // namespace

// Ranks run from 0 to nproc - 1, one flag each. With 4 ranks, up to 68 connections may be pending.
FinishListener::FinishListener(const platform::JobSecret &secret, int nproc,
                               std::chrono::milliseconds proof_wait)
    : secret_(secret),
      proof_wait_(proof_wait),
      finished_(static_cast<size_t>(nproc), false),
      most_pending_(static_cast<size_t>(nproc) + kSpareConnections) {}

FinishListener::~FinishListener() {
  for (const Pending &pending : pending_) close(pending.fd);
  if (listener_ >= 0) close(listener_);
}

bool FinishListener::Listen(const std::string &address, std::string *error) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    *error = "cannot listen for the ranks' finish at " + address + ": not an IPv4 address";
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  socklen_t length = sizeof local;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr *>(&local), length) != 0 ||
      listen(listener_, SOMAXCONN) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
    *error = "cannot listen for the ranks' finish at " + address + ": " + std::strerror(errno);
    return false;
  }
  port_ = ntohs(local.sin_port);
  return true;
}

void FinishListener::AppendPolled(std::vector<pollfd> *polled) const {
  // At the limit the listener is left out, so poll does not keep waking for connections that
  // cannot be taken; they wait in the backlog.
  if (listener_ >= 0 && pending_.size() < most_pending_) {
    polled->push_back(pollfd{listener_, POLLIN, 0});
  }
  for (const Pending &pending : pending_) polled->push_back(pollfd{pending.fd, POLLIN, 0});
}

void FinishListener::Serve(const std::vector<pollfd> &polled) {
  size_t at = 0;
  bool listener_ready = false;
  // This must be the condition of AppendPolled, tested before pending_ changes; otherwise each
  // connection would be matched with its neighbour's entry.
  if (listener_ >= 0 && pending_.size() < most_pending_) {
    listener_ready = at < polled.size() && polled[at++].revents != 0;
  }
  // The entries after the listener's are the connections of AppendPolled, in their order.
  const auto now = Clock::now();
  std::vector<Pending> kept;
  for (Pending &pending : pending_) {
    const bool ready = at < polled.size() && polled[at++].revents != 0;
    // False means that Read has closed the descriptor, so the entry must not be kept: it would be
    // polled and closed again.
    if (ready && !Read(&pending)) continue;
    // The deadline is fixed at accept and holds even when bytes have just come, so a peer sending
    // one byte at a time gains no extra time.
    if (now >= pending.deadline) {
      Refuse(&pending);
      continue;
    }
    kept.push_back(pending);
  }
  pending_ = std::move(kept);
  // Accepting comes last because new connections have no entry in polled, and the places freed
  // above can be used at once.
  if (listener_ready) AcceptWaiting();
}

void FinishListener::AcceptWaiting() {
  for (int i = 0; i < kAcceptsPerPass && pending_.size() < most_pending_; ++i) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none waiting, or one that went before it was taken
    Pending pending{fd, platform::FreshNonce(), {}, 0, Clock::now() + proof_wait_};
    // A fresh connection's buffer takes the challenge at once.
    if (send(fd, pending.challenge.data(), pending.challenge.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(pending.challenge.size())) {
      Refuse(&pending);
      continue;
    }
    pending_.push_back(pending);
  }
}

bool FinishListener::Read(Pending *pending) {
  // Asks for no more than the message still lacks, so received never passes its size and a reply
  // in pieces is joined up.
  const ssize_t got = recv(pending->fd, pending->message.data() + pending->received,
                           pending->message.size() - pending->received, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) {
    Refuse(pending);  // closed or reset before its proof
    return false;
  }
  pending->received += static_cast<size_t>(got);
  // An incomplete message stays pending; the proof is checked only once the last byte is in.
  if (pending->received < pending->message.size()) return true;
  int rank = -1;
  platform::ProofMac answer;
  if (!platform::CheckConnectorProof(secret_, platform::ProofChannel::kFinish, pending->challenge,
                                     pending->message, &rank, &answer) ||
      rank < 0 || static_cast<size_t>(rank) >= finished_.size()) {
    Refuse(pending);
    return false;
  }
  // Recorded before the answer: the rank ends only after it has the answer.
  finished_[static_cast<size_t>(rank)] = true;
  // The send's result is ignored, since the rank already counts as finished. A second valid proof
  // for the same rank sets the same flag again.
  [[maybe_unused]] const ssize_t sent =
      send(pending->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  close(pending->fd);
  return false;
}

// Closes and counts but leaves pending_ alone; the caller must drop the entry, or the destructor
// would close the descriptor a second time.
void FinishListener::Refuse(Pending *pending) {
  close(pending->fd);
  ++refused_;
}

}  // namespace tarvo::launcher
