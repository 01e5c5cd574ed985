/*
 * Proves knowledge of the job's secret in both directions over a new connection. The accepting
 * side sends a nonce, the connecting side returns a proof made from the secret, channel, nonce and
 * rank, and the accepting side's answer is checked in turn. ProveConnection blocks through these
 * steps, while ProofAcceptor keeps its progress in its fields: Start comes first, then Read for as
 * long as it returns kMore.
 */
#include "transport/job_proof.h"

#include <sodium.h>

#include "platform/environment.h"
#include "transport/socket_routines.h"

namespace tarvo::transport {

namespace {

platform::JobSecret LoadJobSecret() {
  // Two hex digits per byte, the terminator and one spare, so a value one digit too long still
  // reaches the parser whole; a longer one fails the length test.
  char hex[platform::kJobSecretSize * 2 + 2] = {};
  platform::JobSecret secret;
  const DWORD length = GetEnvironmentVariable(platform::kJobSecretVariable, hex, sizeof hex);
  if (length == 0 || length >= sizeof hex || !platform::ParseJobSecretHex(hex, &secret)) {
    secret = platform::MakeJobSecret();
  }
  // A plain memset of a buffer about to go out of scope may be optimised away; sodium_memzero is
  // not.
  sodium_memzero(hex, sizeof hex);
  return secret;
}

// A receive's or a send's result that says the peer closed or reset the connection.
bool IsPeerGone(int result) {
  return result == 1 || result == WSAECONNRESET || result == WSAECONNABORTED;
}

// Whether a listener at host and port still takes a connection and challenges it.
bool StillChallenges(const char *host, int port, int timeout_ms) {
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) return false;
  SOCKET sock = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (sock == INVALID_SOCKET) {
    WSACloseEvent(event);
    return false;
  }
  // Received but never answered: its arrival alone shows that the listener still serves.
  char challenge[platform::kProofNonceSize];
  const bool challenged =
      ConnectOnce(sock, host, port) == 0 &&
      WSAEventSelect(sock, event, FD_READ | FD_CLOSE) != SOCKET_ERROR &&
      ReceiveBlockingTimeout(sock, event, challenge, platform::kProofNonceSize, 0, timeout_ms) == 0;
  NT_Tcp_close(sock, event);
  return challenged;
}

}  // namespace

const platform::JobSecret &ProcessJobSecret() {
  // Initialised once, even when several threads get here first together, so a secret made here
  // stays the same for every later proof.
  static const platform::JobSecret secret = LoadJobSecret();
  return secret;
}

ProofResult ProveConnection(SOCKET sock, WSAEVENT event, ProofChannel channel, int rank,
                            int timeout_ms, const char *host, int port) {
  platform::ProofNonce challenge;
  if (int result = ReceiveBlockingTimeout(sock, event, reinterpret_cast<char *>(challenge.data()),
                                          platform::kProofNonceSize, 0, timeout_ms)) {
    // Every listener of a job challenges at once: one closed before that has no process left.
    return {IsPeerGone(result) ? ProofResult::kPeerGone : ProofResult::kFailed, result};
  }
  const platform::ConnectorProof proof =
      platform::MakeConnectorProof(ProcessJobSecret(), channel, challenge, rank);
  if (SendBlocking(sock, proof.message.data(), platform::kConnectorProofSize, 0) < 0) {
    const int error = WSAGetLastError();
    return {IsPeerGone(error) ? ProofResult::kPeerGone : ProofResult::kFailed, error};
  }
  char answer[platform::kProofMacSize];
  if (int result =
          ReceiveBlockingTimeout(sock, event, answer, platform::kProofMacSize, 0, timeout_ms)) {
    // A listener of another job closes on a proof it cannot check, as a rank that goes does.
    const bool gone = IsPeerGone(result) && !StillChallenges(host, port, timeout_ms);
    // After a close, a listener that still challenges has refused the proof (kFailed), and a
    // silent one has gone (kPeerGone). Any other error is kFailed without a second connection.
    return {gone ? ProofResult::kPeerGone : ProofResult::kFailed, result};
  }
  if (!proof.Proves(answer)) return {ProofResult::kFailed, 1};
  return {ProofResult::kProven, 0};
}

bool ProofAcceptor::Start(SOCKET sock) {
  nonce_ = platform::FreshNonce();
  return SendBlocking(sock, reinterpret_cast<const char *>(nonce_.data()),
                      platform::kProofNonceSize, 0) == platform::kProofNonceSize;
}

ProofAcceptor::Step ProofAcceptor::Read(SOCKET sock) {
  // Asks only for the rest of the message, so later bytes stay in the socket. With 40 bytes
  // wanted, a receive of 25 gives kMore and the next call asks for 15. Once the message is whole,
  // Read must not be called again: wanted would be 0, and a result of 0 counts as a closed
  // connection.
  const int wanted = static_cast<int>(platform::kConnectorProofSize) - received_;
  const int n = recv(sock, message_.data() + received_, wanted, 0);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return Step::kMore;
  if (n <= 0) return Step::kFailed;
  received_ += n;
  return n < wanted ? Step::kMore : Check(sock);
}

ProofAcceptor::Step ProofAcceptor::Check(SOCKET sock) {
  int rank = -1;
  platform::ProofMac answer;
  if (!platform::CheckConnectorProof(ProcessJobSecret(), channel_, nonce_, message_, &rank,
                                     &answer)) {
    return Step::kFailed;
  }
  if (SendBlocking(sock, reinterpret_cast<const char *>(answer.data()), platform::kProofMacSize,
                   0) != platform::kProofMacSize) {
    return Step::kFailed;
  }
  // Set only after the whole answer was sent, so a failed check or send leaves rank() at -1 and
  // proven() false.
  rank_ = rank;
  proven_ = true;
  return Step::kProven;
}

}  // namespace tarvo::transport
