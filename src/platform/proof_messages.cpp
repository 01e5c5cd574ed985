/*
 * Builds and checks the two HMACs of the challenge and response. Both sides compute the same pair
 * with MakeProofMac from the same nonces and rank. MakeConnectorProof works out in advance the
 * answer it will accept, and CheckConnectorProof produces that answer only once the connecting
 * side's own HMAC has matched.
 */
#include "platform/proof_messages.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace tarvo::platform {

namespace {

// Lowest byte first whatever the host's byte order: 258 is stored as 2, 1, 0, 0.
void PutRank(char *at, int rank) {
  const auto bits = static_cast<uint32_t>(rank);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(bits >> (8 * i));
}

// Goes through unsigned char because a plain char may be signed: byte 0x80 would otherwise widen
// to 0xFFFFFF80 and set the higher bytes too.
int RankAt(const char *at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  }
  return static_cast<int32_t>(bits);
}

}  // namespace

ProofNonce FreshNonce() {
  ProofNonce nonce;
  FillRandom(nonce.data(), nonce.size());
  return nonce;
}

ProofMac MakeProofMac(const JobSecret &secret, ProofChannel channel, bool accepting,
                      const ProofNonce &accepting_nonce, const ProofNonce &connecting_nonce,
                      int rank) {
  // The label and each field after it have a fixed size, so the joined bytes can be split in only
  // one way. A change of order or length here must reach both sides at once.
  const unsigned char label[] = {'T',
                                 'A',
                                 'R',
                                 'V',
                                 'O',
                                 static_cast<unsigned char>(channel),
                                 static_cast<unsigned char>(accepting ? 'A' : 'C')};
  char rank_bytes[4];
  PutRank(rank_bytes, rank);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret.data(), secret.size());
  crypto_auth_hmacsha256_update(&state, label, sizeof label);
  crypto_auth_hmacsha256_update(&state, accepting_nonce.data(), accepting_nonce.size());
  crypto_auth_hmacsha256_update(&state, connecting_nonce.data(), connecting_nonce.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(rank_bytes), 4);
  ProofMac mac;
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The state is derived from the secret and must not stay on the stack.
  sodium_memzero(&state, sizeof state);
  return mac;
}

bool ConnectorProof::Proves(const char *answer) const {
  return sodium_memcmp(answer, expected_answer.data(), kProofMacSize) == 0;
}

ConnectorProof MakeConnectorProof(const JobSecret &secret, ProofChannel channel,
                                  const ProofNonce &challenge, int rank) {
  const ProofNonce own = FreshNonce();
  const ProofMac mac = MakeProofMac(secret, channel, false, challenge, own, rank);
  ConnectorProof proof;
  std::memcpy(proof.message.data(), own.data(), own.size());
  PutRank(proof.message.data() + kProofNonceSize, rank);
  std::memcpy(proof.message.data() + kProofNonceSize + 4, mac.data(), mac.size());
  proof.expected_answer = MakeProofMac(secret, channel, true, challenge, own, rank);
  return proof;
}

bool CheckConnectorProof(const JobSecret &secret, ProofChannel channel, const ProofNonce &challenge,
                         const ConnectorMessage &message, int *rank, ProofMac *answer) {
  ProofNonce connecting;
  std::memcpy(connecting.data(), message.data(), connecting.size());
  // Only a claim until the HMAC, which covers it, matches; on false, *rank and *answer stay
  // unwritten.
  const int claimed = RankAt(message.data() + kProofNonceSize);
  const ProofMac expected = MakeProofMac(secret, channel, false, challenge, connecting, claimed);
  if (sodium_memcmp(message.data() + kProofNonceSize + 4, expected.data(), kProofMacSize) != 0) {
    return false;
  }
  *rank = claimed;
  *answer = MakeProofMac(secret, channel, true, challenge, connecting, claimed);
  return true;
}

}  // namespace tarvo::platform
