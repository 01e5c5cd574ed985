// How tarvorun learns that a rank has finished MPI_Finalize: the rank connects to this
// listener as the last step of its shut-down and proves the job's secret for its rank
// (platform/proof_messages.h, channel kFinish); the finish is recorded before the answer goes
// back, and the rank ends only after the answer, so its end is never seen before its finish.
// Served from tarvorun's one poll loop without blocking. A connection that fails the proof,
// claims a rank outside the job, closes or stays silent is closed and counted, never fatal.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/job_secret.h"
#include "platform/proof_messages.h"

namespace tarvo::launcher {

class FinishListener {
 public:
  // How long a connection may take to prove itself.
  static constexpr std::chrono::milliseconds kProofWait{10000};

  FinishListener(const platform::JobSecret &secret, int nproc,
                 std::chrono::milliseconds proof_wait = kProofWait);
  ~FinishListener();
  FinishListener(const FinishListener &) = delete;
  FinishListener &operator=(const FinishListener &) = delete;

  // Listens on the dotted IPv4 address at a port of the system's choice; false with a reason.
  bool Listen(const std::string &address, std::string *error);
  int port() const { return port_; }

  // Appends what to poll: the listener (while there is room for another connection) and the
  // connections still proving themselves.
  void AppendPolled(std::vector<pollfd> *polled) const;
  // Serves what a poll found on the entries AppendPolled put into polled (an empty one
  // before), without waiting, and closes the connections whose time has run out.
  void Serve(const std::vector<pollfd> &polled);

  bool Finished(int rank) const { return finished_[static_cast<size_t>(rank)]; }
  // Connections closed without a proof of a rank of the job.
  int refused() const { return refused_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    int fd;
    platform::ProofNonce challenge;
    platform::ConnectorMessage message;
    size_t received;
    Clock::time_point deadline;
  };

  void AcceptWaiting();
  // Reads what has come; false once the connection is done with (and closed).
  bool Read(Pending *pending);
  void Refuse(Pending *pending);

  platform::JobSecret secret_;
  std::chrono::milliseconds proof_wait_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<bool> finished_;  // by rank
  std::vector<Pending> pending_;
  size_t most_pending_;
  int refused_ = 0;
};

}  // namespace tarvo::launcher
