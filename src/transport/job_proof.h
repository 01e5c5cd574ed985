// The proof of the job's secret that opens every data and control connection, before any
// byte of either protocol, over the transport's sockets; its messages are the platform's
// (platform/proof_messages.h).
#pragma once

#include "platform/job_secret.h"
#include "platform/proof_messages.h"
#include "platform/winsock.h"

namespace tarvo::transport {

using platform::ProofChannel;

// This process's secret: the environment's, or one of its own made at first use when the
// process was started without the launcher (then no other process can prove it).
const platform::JobSecret &ProcessJobSecret();

// How the connecting side's proof ended, and the code a report of its failure shows (the
// receive's or the send's result, 1 for an answer that does not prove the secret).
struct ProofResult {
  enum End { kProven, kPeerGone, kFailed } end;
  int code;
};

// The connecting side, blocking, each wait limited to timeout_ms, on a connection to host and
// port. A peer that closes or resets the connection before it has proved itself has gone away,
// unless its listener still answers a new connection with a challenge: then it refused this
// side's proof, which has failed as a wrong answer does.
ProofResult ProveConnection(SOCKET sock, WSAEVENT event, ProofChannel channel, int rank,
                            int timeout_ms, const char *host, int port);

// The accepting side, read as far as the bytes have come, so that a slow peer holds nothing.
class ProofAcceptor {
 public:
  enum class Step { kMore, kProven, kFailed };

  explicit ProofAcceptor(ProofChannel channel) : channel_(channel) {}

  // Sends the nonce; false when the socket takes it not.
  bool Start(SOCKET sock);
  // Reads what has come, without waiting; once the message is whole, checks it and answers.
  Step Read(SOCKET sock);
  bool proven() const { return proven_; }
  // The proven rank.
  int rank() const { return rank_; }

 private:
  Step Check(SOCKET sock);

  ProofChannel channel_;
  platform::ProofNonce nonce_{};
  platform::ConnectorMessage message_{};
  int received_ = 0;
  int rank_ = -1;
  bool proven_ = false;
};

}  // namespace tarvo::transport
