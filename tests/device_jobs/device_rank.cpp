// A rank of a test job that drives the channel device directly, over the TCP transport.
//
//   device_rank DIRECTIVE...
//
// The device starts (MPID_Init) before the first directive and ends (MPID_End) after the
// last; every rank runs every directive, in order. Lines printed begin with "R<rank> "; a
// failed check prints "R<rank> FAIL ..." on standard error and exits 3.
//
//   exchange:ROUNDS   every rank sends to every rank, itself included, a set of messages of
//                     short, eager and rendezvous sizes (eager ones past the byte credit, a
//                     burst of small ones past the packet window) while all of them send to
//                     it; receives name their source and tag. Then every rank must have
//                     credit towards every rank again. Prints "exchange done"
//   wild:ROUNDS       the same with MPI_ANY_SOURCE and MPI_ANY_TAG receives; "wild done"
//   probe             every rank sends one message to every rank; each is found by a probe
//                     with both wildcards and received into a buffer of the probed size.
//                     Prints "probe done"
//   abort:RANK:CODE   RANK ends the job through MPID_Abort; the others wait for a message
//                     from it that never comes
//
// Rounds alternate the order (receives posted before the sends, or after) and the completion
// (wait forms, or test forms polled). Every byte received is checked against a pattern of
// (sender, receiver, message index, offset), the bytes behind it against a guard, every
// status against what was sent.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/abort.h"
#include "device/device.h"
#include "device/flow.h"
#include "device/protocols.h"
#include "device/transfer.h"
#include "device/world.h"
#include "mpi/datatype/datatype.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/request.h"
#include "support/rank_lines.h"

namespace {

constexpr int kContext = 5;
constexpr int kSyncContext = 6;
constexpr int kProbeTag = 0x3fffffff;  // the largest tag
constexpr int kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;

// The messages one rank sends to one rank in a round, by index: every protocol and its
// edges, then more eager ones (in two rounds about 1.1 MB to each rank: past the default
// credit of 1 MiB, after which eager-sized messages go rendezvous until credit comes back),
// then a burst of small ones, short and eager, enough to fill the window of 40 packets.
std::vector<int> RoundSizes() {
  std::vector<int> sizes = {0, 1, 1023, 1024, 5000, 127999, 128000, 300000, 1048576};
  for (int i = 0; i < 3; ++i) sizes.push_back(120000 + i);
  for (int i = 0; i < 48; ++i) sizes.push_back(16 + 61 * i);
  return sizes;
}
const std::vector<int> kRoundSizes = RoundSizes();
const int kPerRound = static_cast<int>(kRoundSizes.size());

// The probe step's message from sender to receiver: short, eager or rendezvous.
int ProbeSize(int sender, int receiver) {
  constexpr int kSizes[] = {700, 50000, 200000};
  return kSizes[(sender + 2 * receiver) % 3];
}

int g_rank = 0;
int g_size = 1;

using test_support::Fail;
using test_support::Say;

// The bytes of every message are a window into one run of pseudo-random bytes, the same in
// every process, starting at a place of its own for each (sender, receiver, message index):
// a byte of another message, or from elsewhere in this one, does not match. Checked with
// memcmp, which the sanitizers take as one range.
constexpr int kMaxRanks = 8;
constexpr int kMaxIndex = 256;
constexpr int kProbeIndex = kMaxIndex - 1;
constexpr int kLargest = 1048576;

const unsigned char *Pattern(int sender, int receiver, int index) {
  static const std::vector<unsigned char> run = [] {
    std::vector<unsigned char> bytes(kLargest + kMaxRanks * kMaxRanks * kMaxIndex);
    uint32_t x = 2463534242u;  // xorshift32
    for (unsigned char &byte : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
  }();
  return run.data() + (sender * kMaxRanks + receiver) * kMaxIndex + index;
}

std::vector<unsigned char> Payload(int sender, int receiver, int index, int size) {
  if (size > kLargest) Fail("a message of %d bytes is beyond the pattern", size);
  const unsigned char *pattern = Pattern(sender, receiver, index);
  return std::vector<unsigned char>(pattern, pattern + size);
}

struct Send {
  MPID_SendHandle *handle = nullptr;
  std::vector<unsigned char> data;  // kept until the send completes: rendezvous reads it late
  int dest = 0, tag = 0;
  bool done = false;
};

// A receive as posted (src and tag may be wildcards) and what it must deliver; `source` is
// -1 while any source may match.
struct Receive {
  MPID_RecvHandle *handle = nullptr;
  std::vector<unsigned char> buffer;  // size bytes, then the guard
  int size = 0, src = 0, tag = 0;
  int source = -1, expected_tag = 0, index = 0;
  bool done = false;
};

enum class Wildcard { kNone, kAnySource, kAnyTag };

void Release(MPIR_Request *request) {
  MPI_Request r = request;
  MPIR_Request_release(&r);
}

std::unique_ptr<Receive> PostReceive(int src, int tag, int size, int context = kContext) {
  auto receive = std::make_unique<Receive>();
  receive->size = size;
  receive->src = src;
  receive->tag = tag;
  receive->buffer.assign(static_cast<size_t>(size + kGuard), kGuardByte);
  receive->handle = MPIR_Recv_request_new(MPIR_REQ_RECV);
  if (receive->handle == nullptr) Fail("no receive request");
  int error = 0;  // left alone when the receive is posted
  MPID_IrecvContig(nullptr, receive->buffer.data(), size, src, tag, context, receive->handle,
                   &error);
  if (error != 0) Fail("irecv from %d tag %d: error %d", src, tag, error);
  return receive;
}

std::unique_ptr<Send> PostSend(int dest, int tag, std::vector<unsigned char> data) {
  auto send = std::make_unique<Send>();
  send->dest = dest;
  send->tag = tag;
  send->data = std::move(data);
  send->handle = MPIR_Send_request_new(MPIR_REQ_SEND);
  if (send->handle == nullptr) Fail("no send request");
  int error = -1;
  MPID_IsendContig(nullptr, send->data.data(), static_cast<int>(send->data.size()), g_rank, tag,
                   kContext, dest, send->handle, &error);
  if (error != 0) Fail("isend to %d tag %d: error %d", dest, tag, error);
  return send;
}

// The sources seen per tag of a round, for receives from any source.
using SeenSources = std::vector<std::vector<bool>>;

void CheckReceived(Receive &r, const MPI_Status &status, int error, SeenSources &seen,
                   int round_base) {
  if (error != 0 || status.MPI_ERROR != 0)
    Fail("recv src %d tag %d: error %d, status error %d", r.src, r.tag, error, status.MPI_ERROR);
  if (status.MPI_TAG != r.expected_tag || status.count != r.size) {
    Fail("recv src %d tag %d: status tag %d count %d, expected %d %d", r.src, r.tag, status.MPI_TAG,
         status.count, r.expected_tag, r.size);
  }
  int source = r.source;
  if (source < 0) {
    source = status.MPI_SOURCE;
    if (source < 0 || source >= g_size) Fail("recv tag %d: source %d", r.tag, source);
    std::vector<bool> &sources = seen[static_cast<size_t>(r.index - round_base)];
    if (sources[static_cast<size_t>(source)])
      Fail("recv tag %d: a second message from %d", r.tag, source);
    sources[static_cast<size_t>(source)] = true;
  } else if (status.MPI_SOURCE != source) {
    Fail("recv src %d tag %d: status source %d", r.src, r.tag, status.MPI_SOURCE);
  }
  const unsigned char *expected = Pattern(source, g_rank, r.index);
  if (std::memcmp(r.buffer.data(), expected, static_cast<size_t>(r.size)) != 0) {
    int i = 0;
    while (r.buffer[static_cast<size_t>(i)] == expected[i]) ++i;
    Fail("message %d from %d (%d bytes): byte %d is wrong", r.index, source, r.size, i);
  }
  for (int i = r.size; i < r.size + kGuard; ++i) {
    if (r.buffer[static_cast<size_t>(i)] != kGuardByte)
      Fail("message %d from %d (%d bytes): written past its end", r.index, source, r.size);
  }
}

// The receives of one round: for every sender and index, one receive of that message's size.
std::vector<std::unique_ptr<Receive>> PostRoundReceives(int base, Wildcard wildcard) {
  std::vector<std::unique_ptr<Receive>> receives;
  if (wildcard == Wildcard::kAnySource) {
    // Every sender's message of an index has the same size: one receive per sender and index.
    for (int k = 0; k < kPerRound; ++k) {
      for (int j = 0; j < g_size; ++j) {
        receives.push_back(PostReceive(MPI_ANY_SOURCE, base + k, kRoundSizes[k]));
        receives.back()->expected_tag = receives.back()->index = base + k;
      }
    }
    return receives;
  }
  // Messages of one sender match in the order sent, so the k-th receive from a sender gets its
  // k-th message, any tag or not.
  for (int source = 0; source < g_size; ++source) {
    for (int k = 0; k < kPerRound; ++k) {
      const int tag = wildcard == Wildcard::kAnyTag ? MPI_ANY_TAG : base + k;
      receives.push_back(PostReceive(source, tag, kRoundSizes[k]));
      receives.back()->source = source;
      receives.back()->expected_tag = receives.back()->index = base + k;
    }
  }
  return receives;
}

// Sends start at a different peer on every rank, so that all pairs are busy at once.
std::vector<std::unique_ptr<Send>> PostRoundSends(int base) {
  std::vector<std::unique_ptr<Send>> sends;
  for (int step = 1; step <= g_size; ++step) {
    const int dest = (g_rank + step) % g_size;
    for (int k = 0; k < kPerRound; ++k)
      sends.push_back(PostSend(dest, base + k, Payload(g_rank, dest, base + k, kRoundSizes[k])));
  }
  return sends;
}

void CompleteByWaiting(std::vector<std::unique_ptr<Receive>> &receives,
                       std::vector<std::unique_ptr<Send>> &sends, SeenSources &seen, int base) {
  for (auto &r : receives) {
    MPI_Status status{};
    int error = -1;
    MPID_RecvComplete(r->handle, &status, &error);
    CheckReceived(*r, status, error, seen, base);
  }
  for (auto &s : sends) {
    int error = 0;
    MPID_SendComplete(s->handle, &error);
    if (error != 0 || !s->handle->hdr.is_complete)
      Fail("send to %d tag %d: error %d", s->dest, s->tag, error);
  }
}

// Polls the test forms until everything is complete; a test must report no error of its own
// while other traffic is handled in its progress steps.
void CompleteByTesting(std::vector<std::unique_ptr<Receive>> &receives,
                       std::vector<std::unique_ptr<Send>> &sends, SeenSources &seen, int base) {
  size_t left = receives.size() + sends.size();
  while (left > 0) {
    for (auto &r : receives) {
      if (r->done) continue;
      MPI_Status status{};
      int error = 0;
      if (MPID_RecvIcomplete(r->handle, &status, &error)) {
        CheckReceived(*r, status, error, seen, base);
        r->done = true;
        --left;
      } else if (error != 0) {
        Fail("test of recv src %d tag %d: error %d", r->src, r->tag, error);
      }
    }
    for (auto &s : sends) {
      if (s->done) continue;
      int error = 0;
      if (MPID_SendIcomplete(s->handle, &error)) {
        s->done = true;
        --left;
      }
      if (error != 0) Fail("test of send to %d tag %d: error %d", s->dest, s->tag, error);
    }
  }
}

// One round's order and completion, by round number.
struct RoundMode {
  bool receives_first;
  bool by_testing;
  Wildcard wildcard;  // of the wild variant
};
constexpr RoundMode kRoundModes[] = {
    {true, false, Wildcard::kAnySource},
    {false, true, Wildcard::kAnyTag},
    {false, false, Wildcard::kAnyTag},
    {true, true, Wildcard::kAnySource},
};

// Once every rank has delivered all eager data sent to it, the credit it owed is on the way
// back: a sender that stopped at its limit must not stay stopped. A short message from every
// rank, on a context of its own, comes behind the credit that rank sent, and takes none.
void CheckCreditCameBack() {
  for (int dest = 0; dest < g_size; ++dest) {
    int error = -1;
    MPID_SendContig(nullptr, nullptr, 0, g_rank, 0, kSyncContext, dest, &error);
    if (error != 0) Fail("sync to %d: error %d", dest, error);
  }
  for (int source = 0; source < g_size; ++source) {
    std::unique_ptr<Receive> sync = PostReceive(source, 0, 0, kSyncContext);
    MPI_Status status{};
    int error = -1;
    MPID_RecvComplete(sync->handle, &status, &error);
    if (error != 0) Fail("sync from %d: error %d", source, error);
    Release(&sync->handle->hdr);
  }
  for (int peer = 0; peer < g_size; ++peer) {
    const MPID_FlowEntry &flow = MPID_flow_info[peer];
    if (flow.mem_use >= flow.mem_thresh)
      Fail("no credit towards %d: %d of %d bytes in use", peer, flow.mem_use, flow.mem_thresh);
  }
}

void Exchange(int rounds, bool wild) {
  if (rounds * kPerRound > kProbeIndex) Fail("%d rounds have more messages than indexes", rounds);
  for (int round = 0; round < rounds; ++round) {
    // The wild rounds begin where the plain ones do not, so that a job of two rounds each
    // meets every order and completion.
    const RoundMode &mode = kRoundModes[(round + (wild ? 2 : 0)) % std::size(kRoundModes)];
    const Wildcard wildcard = wild ? mode.wildcard : Wildcard::kNone;
    const int base = round * kPerRound;  // tags are unique across rounds
    std::vector<std::unique_ptr<Receive>> receives;
    std::vector<std::unique_ptr<Send>> sends;
    if (mode.receives_first) receives = PostRoundReceives(base, wildcard);
    sends = PostRoundSends(base);
    if (!mode.receives_first) receives = PostRoundReceives(base, wildcard);
    SeenSources seen(static_cast<size_t>(kPerRound),
                     std::vector<bool>(static_cast<size_t>(g_size)));
    if (mode.by_testing) {
      CompleteByTesting(receives, sends, seen, base);
    } else {
      CompleteByWaiting(receives, sends, seen, base);
    }
    for (auto &r : receives) Release(&r->handle->hdr);
    for (auto &s : sends) Release(&s->handle->hdr);
  }
  if (MPID_n_pending != 0) Fail("%d rendezvous sends still pending", MPID_n_pending);
  CheckCreditCameBack();
  Say("%s done", wild ? "wild" : "exchange");
}

// MPI_BYTE as the device sees it: contiguous, one byte.
MPIR_Datatype ByteType() {
  MPIR_Datatype type{};
  type.kind = MPIR_KIND_BYTE;
  type.cookie = MPIR_DATATYPE_COOKIE;
  type.committed = type.is_contig = type.basic = type.permanent = 1;
  type.size = 1;
  type.extent = type.ub = 1;
  type.elements = 1;
  type.ref_count = 1;
  return type;
}

// Short messages go by the blocking send, which completes at once; the others by the
// nonblocking one, since a blocking rendezvous send to a rank that is itself sending would
// wait for a receive never posted.
void Probe() {
  std::vector<std::unique_ptr<Send>> sends;
  for (int step = 1; step <= g_size; ++step) {
    const int dest = (g_rank + step) % g_size;
    const int size = ProbeSize(g_rank, dest);
    std::vector<unsigned char> data = Payload(g_rank, dest, kProbeIndex, size);
    if (size < MPID_SHORT_LEN) {
      int error = -1;
      MPID_SendContig(nullptr, data.data(), size, g_rank, kProbeTag, kContext, dest, &error);
      if (error != 0) Fail("send to %d: error %d", dest, error);
    } else {
      sends.push_back(PostSend(dest, kProbeTag, std::move(data)));
    }
  }
  MPIR_Datatype bytes = ByteType();
  std::vector<bool> seen(static_cast<size_t>(g_size));
  for (int i = 0; i < g_size; ++i) {
    MPI_Status probed{};
    int error = -1;
    MPID_Probe(nullptr, MPI_ANY_TAG, kContext, MPI_ANY_SOURCE, &error, &probed);
    const int source = probed.MPI_SOURCE;
    if (error != 0 || source < 0 || source >= g_size || seen[static_cast<size_t>(source)] ||
        probed.MPI_TAG != kProbeTag || probed.count != ProbeSize(source, g_rank)) {
      Fail("probe: error %d, source %d, tag %d, count %d", error, source, probed.MPI_TAG,
           probed.count);
    }
    seen[static_cast<size_t>(source)] = true;
    int flag = 0;
    MPI_Status again{};
    MPID_Iprobe(nullptr, kProbeTag, kContext, source, &flag, &error, &again);
    if (!flag || again.count != probed.count) Fail("iprobe: the probed message from %d", source);

    Receive r;
    r.size = probed.count;
    r.src = r.source = source;
    r.tag = r.expected_tag = kProbeTag;
    r.index = kProbeIndex;
    r.buffer.assign(static_cast<size_t>(r.size + kGuard), kGuardByte);
    MPI_Status status{};
    MPID_RecvDatatype(nullptr, r.buffer.data(), r.size, &bytes, source, kProbeTag, kContext,
                      &status, &error);
    SeenSources unused;
    CheckReceived(r, status, error, unused, 0);
  }
  for (auto &s : sends) {
    int error = 0;
    MPID_SendComplete(s->handle, &error);
    if (error != 0) Fail("send to %d: error %d", s->dest, error);
    Release(&s->handle->hdr);
  }
  Say("probe done");
}

void Abort(int rank, int code) {
  if (g_rank == rank) MPID_Abort(nullptr, code, "device_rank", "on request");
  std::unique_ptr<Receive> never = PostReceive(rank, 1, 0);
  MPI_Status status{};
  int error = 0;
  MPID_RecvComplete(never->handle, &status, &error);
  Fail("a message from %d arrived after its abort", rank);
}

int Number(const std::vector<std::string> &parts, size_t i) {
  if (i >= parts.size()) Fail("directive %s needs %zu values", parts[0].c_str(), i);
  return std::atoi(parts[i].c_str());
}

void Run(const std::string &directive) {
  const std::vector<std::string> parts = test_support::SplitDirective(directive);
  if (parts[0] == "exchange") {
    Exchange(Number(parts, 1), false);
  } else if (parts[0] == "wild") {
    Exchange(Number(parts, 1), true);
  } else if (parts[0] == "probe") {
    Probe();
  } else if (parts[0] == "abort") {
    Abort(Number(parts, 1), Number(parts, 2));
  } else {
    Fail("unknown directive %s", directive.c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *iproc = std::getenv("MPI_IPROC");
  g_rank = test_support::g_line_rank = iproc ? std::atoi(iproc) : 0;
  int error = -1;
  MPIR_Device_hooks_install();
  MPID_Init(&argc, &argv, nullptr, &error);
  if (error != 0) Fail("MPID_Init: error %d", error);
  g_rank = test_support::g_line_rank = MPID_MyWorldRank;
  g_size = MPID_WorldSize;
  if (g_size > kMaxRanks) Fail("more than %d ranks", kMaxRanks);
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') Run(argv[i]);  // options the device leaves in place (-mpidbflow)
  }
  MPID_End();
  if (MPID_devset != nullptr) Fail("the device is still there after MPID_End");
  Say("end");
  return 0;
}
