// The messages of the proof of the job's secret that opens a connection of the job, whichever
// side makes or checks them (the transport's connections, a rank's finish report to its
// launcher). Challenge and response: the accepting side sends a fresh nonce; the connecting
// side sends its own nonce, its rank and an HMAC keyed by the secret over both nonces, the
// channel, its side and the rank; the accepting side checks it and answers with the HMAC of
// its own side. The secret never crosses the wire, and a recorded exchange does not prove a
// later one, whose accepting nonce is new.
#pragma once

#include <array>
#include <cstddef>

#include "platform/job_secret.h"

namespace tarvo::platform {

// What a connection is for; a proof made for one channel proves no other.
enum class ProofChannel : unsigned char { kData = 'D', kControl = 'C', kFinish = 'F' };

inline constexpr size_t kProofNonceSize = 32;
inline constexpr size_t kProofMacSize = 32;
// The connecting side's message: nonce, rank (little-endian int32), HMAC.
inline constexpr size_t kConnectorProofSize = kProofNonceSize + 4 + kProofMacSize;

using ProofNonce = std::array<unsigned char, kProofNonceSize>;
using ProofMac = std::array<unsigned char, kProofMacSize>;
using ConnectorMessage = std::array<char, kConnectorProofSize>;

// A nonce from the system's random source.
ProofNonce FreshNonce();

// The HMAC one side sends; `accepting` tells the sides apart, so that neither message can be
// reflected as the other.
ProofMac MakeProofMac(const JobSecret &secret, ProofChannel channel, bool accepting,
                      const ProofNonce &accepting_nonce, const ProofNonce &connecting_nonce,
                      int rank);

// The connecting side's reply to a challenge, and the answer that then proves the other side.
struct ConnectorProof {
  ConnectorMessage message;
  ProofMac expected_answer;

  // Whether the kProofMacSize bytes at answer are the expected answer (in constant time).
  bool Proves(const char *answer) const;
};
ConnectorProof MakeConnectorProof(const JobSecret &secret, ProofChannel channel,
                                  const ProofNonce &challenge, int rank);

// The accepting side: whether message proves the secret for its challenge (in constant time);
// then the rank it proves goes to *rank and what to answer to *answer.
bool CheckConnectorProof(const JobSecret &secret, ProofChannel channel, const ProofNonce &challenge,
                         const ConnectorMessage &message, int *rank, ProofMac *answer);

}  // namespace tarvo::platform
