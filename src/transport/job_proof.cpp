#include "transport/job_proof.h"

#include <sodium.h>

#include <cstring>

#include "platform/environment.h"
#include "transport/socket_routines.h"
#include "transport/wire.h"

namespace tarvo::transport {

namespace {

platform::JobSecret LoadJobSecret() {
  char hex[platform::kJobSecretSize * 2 + 2] = {};
  platform::JobSecret secret;
  const DWORD length = GetEnvironmentVariable(platform::kJobSecretVariable, hex, sizeof hex);
  if (length == 0 || length >= sizeof hex || !platform::ParseJobSecretHex(hex, &secret)) {
    secret = platform::MakeJobSecret();
  }
  sodium_memzero(hex, sizeof hex);
  return secret;
}

ProofNonce NonceAt(const char *at) {
  ProofNonce nonce;
  std::memcpy(nonce.data(), at, nonce.size());
  return nonce;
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
  char challenge[kProofNonceSize];
  const bool challenged =
      ConnectOnce(sock, host, port) == 0 &&
      WSAEventSelect(sock, event, FD_READ | FD_CLOSE) != SOCKET_ERROR &&
      ReceiveBlockingTimeout(sock, event, challenge, kProofNonceSize, 0, timeout_ms) == 0;
  NT_Tcp_close(sock, event);
  return challenged;
}

}  // namespace

const platform::JobSecret &ProcessJobSecret() {
  static const platform::JobSecret secret = LoadJobSecret();
  return secret;
}

ProofMac MakeProofMac(const platform::JobSecret &secret, ProofChannel channel, bool accepting,
                      const ProofNonce &accepting_nonce, const ProofNonce &connecting_nonce,
                      int rank) {
  const unsigned char label[] = {'T',
                                 'A',
                                 'R',
                                 'V',
                                 'O',
                                 static_cast<unsigned char>(channel),
                                 static_cast<unsigned char>(accepting ? 'A' : 'C')};
  char rank_bytes[4];
  PutInt32(rank_bytes, rank);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret.data(), secret.size());
  crypto_auth_hmacsha256_update(&state, label, sizeof label);
  crypto_auth_hmacsha256_update(&state, accepting_nonce.data(), accepting_nonce.size());
  crypto_auth_hmacsha256_update(&state, connecting_nonce.data(), connecting_nonce.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(rank_bytes), 4);
  ProofMac mac;
  crypto_auth_hmacsha256_final(&state, mac.data());
  return mac;
}

ProofResult ProveConnection(SOCKET sock, WSAEVENT event, ProofChannel channel, int rank,
                            int timeout_ms, const char *host, int port) {
  char accepting[kProofNonceSize];
  if (int result = ReceiveBlockingTimeout(sock, event, accepting, kProofNonceSize, 0, timeout_ms)) {
    // Every listener of a job challenges at once: one closed before that has no process left.
    return {IsPeerGone(result) ? ProofResult::kPeerGone : ProofResult::kFailed, result};
  }
  const ProofNonce accepting_nonce = NonceAt(accepting);
  ProofNonce own;
  platform::FillRandom(own.data(), own.size());
  const platform::JobSecret &secret = ProcessJobSecret();
  const ProofMac mac = MakeProofMac(secret, channel, false, accepting_nonce, own, rank);
  char message[kConnectorProofSize];
  std::memcpy(message, own.data(), own.size());
  PutInt32(message + kProofNonceSize, rank);
  std::memcpy(message + kProofNonceSize + 4, mac.data(), mac.size());
  if (SendBlocking(sock, message, kConnectorProofSize, 0) < 0) {
    const int error = WSAGetLastError();
    return {IsPeerGone(error) ? ProofResult::kPeerGone : ProofResult::kFailed, error};
  }
  char answer[kProofMacSize];
  if (int result = ReceiveBlockingTimeout(sock, event, answer, kProofMacSize, 0, timeout_ms)) {
    // A listener of another job closes on a proof it cannot check, as a rank that goes does.
    const bool gone = IsPeerGone(result) && !StillChallenges(host, port, timeout_ms);
    return {gone ? ProofResult::kPeerGone : ProofResult::kFailed, result};
  }
  const ProofMac expected = MakeProofMac(secret, channel, true, accepting_nonce, own, rank);
  if (sodium_memcmp(answer, expected.data(), kProofMacSize) != 0) return {ProofResult::kFailed, 1};
  return {ProofResult::kProven, 0};
}

bool ProofAcceptor::Start(SOCKET sock) {
  platform::FillRandom(nonce_.data(), nonce_.size());
  return SendBlocking(sock, reinterpret_cast<const char *>(nonce_.data()), kProofNonceSize, 0) ==
         kProofNonceSize;
}

ProofAcceptor::Step ProofAcceptor::Read(SOCKET sock) {
  const int n = recv(sock, message_.data() + received_, kConnectorProofSize - received_, 0);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return Step::kMore;
  if (n <= 0) return Step::kFailed;
  received_ += n;
  return received_ < kConnectorProofSize ? Step::kMore : Check(sock);
}

ProofAcceptor::Step ProofAcceptor::Check(SOCKET sock) {
  const ProofNonce connecting = NonceAt(message_.data());
  const int rank = GetInt32(message_.data() + kProofNonceSize);
  const platform::JobSecret &secret = ProcessJobSecret();
  const ProofMac expected = MakeProofMac(secret, channel_, false, nonce_, connecting, rank);
  if (sodium_memcmp(message_.data() + kProofNonceSize + 4, expected.data(), kProofMacSize) != 0) {
    return Step::kFailed;
  }
  const ProofMac answer = MakeProofMac(secret, channel_, true, nonce_, connecting, rank);
  if (SendBlocking(sock, reinterpret_cast<const char *>(answer.data()), kProofMacSize, 0) !=
      kProofMacSize) {
    return Step::kFailed;
  }
  rank_ = rank;
  proven_ = true;
  return Step::kProven;
}

}  // namespace tarvo::transport
