// The device set and the channel device: start-up, end, and the two names it reports.
#include "device/device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/abort.h"
#include "device/debug.h"
#include "device/flow.h"
#include "device/mpid.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/queue.h"
#include "device/transfer.h"
#include "device/transport_port.h"
#include "device/unexpected.h"
#include "device/world.h"
#include "platform/winsock.h"

MPID_DevSet *MPID_devset = nullptr;

namespace {

constexpr double kAdiVersion = 2.00;
constexpr char kTransportName[] = "ch_nt_tcp";

// The integer value of an environment variable; 0 when it is unset or no number.
int environment_int(const char *name) {
  // atoi stops at the first character that is no digit, so "64k" reads as 64.
  const char *text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : 0;
}

// Accepts null, so a set-up that failed halfway can pass all its records here.
void delete_protocol(MPID_Protocol *record) {
  if (record != nullptr && record->del != nullptr) record->del(record);
}

// Frees the rank table and the set only. The device records are freed by their terminate routine,
// which has to run first because the list is reached through the set.
void free_devset() {
  std::free(MPID_devset->dev);
  std::free(MPID_devset);
  MPID_devset = nullptr;
}

}  // namespace

MPID_Device *MPID_CH_InitMsgPass(int *argc, char ***argv, int short_len, int long_len) {
  auto *dev = static_cast<MPID_Device *>(std::calloc(1, sizeof(MPID_Device)));
  if (dev == nullptr) return nullptr;
  // Only a negative limit selects the default; 0 is kept as given.
  dev->short_len = short_len < 0 ? MPID_SHORT_LEN : short_len;
  dev->long_len = long_len < 0 ? MPID_LONG_LEN : long_len;
  dev->short_msg = MPID_CH_Short_setup();
  // Two slots share one record, here and for the rendezvous below. Each record must therefore be
  // deleted through just one of its names: eager and rndv in the failure path, long_msg and
  // vlong_msg in MPID_CH_End.
  dev->long_msg = dev->eager = MPID_CH_Eagerb_setup();
  dev->vlong_msg = dev->rndv = MPID_CH_Rndvb_setup();
  if (dev->short_msg == nullptr || dev->eager == nullptr || dev->rndv == nullptr) {
    delete_protocol(dev->short_msg);
    delete_protocol(dev->eager);
    delete_protocol(dev->rndv);
    std::free(dev);
    return nullptr;
  }
  dev->check_device = check_incoming;
  dev->terminate = MPID_CH_End;
  dev->abort = MPID_CH_Abort;
  dev->next = nullptr;
  if (MPID_DEBUG_FILE == nullptr) MPID_DEBUG_FILE = stdout;
  // Sets this process's rank and the world size. MPID_Init sizes its rank table from that world
  // size, so the table cannot be allocated before this call.
  MPID_transport->init(argc, argv, &MPID_MyWorldRank, &MPID_WorldSize);
  MPID_FlowSetup(environment_int("MPI_BUF_THRESH"), environment_int("MPI_MEM_THRESH"));
  MPID_PackFlowSetup();
  return dev;
}

void MPID_Init(int *argc, char ***argv, void *, int *error) {
  MPID_devset = static_cast<MPID_DevSet *>(std::calloc(1, sizeof(MPID_DevSet)));
  if (MPID_devset == nullptr) {
    *error = MPI_ERR_INTERN;
    return;
  }
  MPID_Device *dev = MPID_CH_InitMsgPass(argc, argv, MPID_PktSize, -1);
  if (dev == nullptr) {
    std::free(MPID_devset);
    MPID_devset = nullptr;
    *error = MPI_ERR_INTERN;
    return;
  }
  MPID_devset->ndev = 1;
  MPID_devset->dev = static_cast<MPID_Device **>(
      std::calloc(static_cast<size_t>(MPID_WorldSize), sizeof(MPID_Device *)));
  if (MPID_devset->dev == nullptr) {
    *error = MPI_ERR_INTERN;
    return;
  }
  // With four ranks the table holds the same pointer four times, while dev_list holds the device
  // once. Loops that end or abort devices walk the list, so that the record is handled a single
  // time.
  for (int i = 0; i < MPID_WorldSize; ++i) MPID_devset->dev[i] = dev;
  MPID_devset->ndev_list = 1;
  // From here on MPID_Abort finds the device and ends through the transport, also for failures in
  // the steps below.
  MPID_devset->dev_list = dev;
  MPID_ProcessArgs(argc, argv);
  MPID_InitQueue();
  MPID_CH_Rndvb_reset();
  if (!MPID_Request_pools_create()) {
    *error = MPI_ERR_INTERN;
    return;
  }
  *error = 0;
}

void MPID_End() {
  if (MPID_devset == nullptr) return;
  MPID_DEBUG("Entering MPID_End");
  // Must come first: pending rendezvous sends still need the transport, the queues and the request
  // pools that the following steps take down.
  MPID_Complete_pending();
  if (MPID_QueueDumpFlag) MPID_Dump_queues();
  // The records the queues point at die with the pools below.
  MPID_Unexpected_release_all();
  MPID_FreeQueue();
  MPID_Forget_detached();
  MPID_Packed_release_all();
  for (MPID_Device *dev = MPID_devset->dev_list; dev != nullptr;) {
    // The link is read before terminate, because MPID_CH_End frees the record.
    MPID_Device *next = dev->next;
    dev->terminate(dev);
    dev = next;
  }
  MPID_CH_Rndvb_reset();
  MPID_Request_pools_destroy();
  free_devset();
}

// Deletes the protocol records, then the device itself, so dev is invalid afterwards. The
// transport goes last, once the flow state is gone.
int MPID_CH_End(MPID_Device *dev) {
  MPID_PackFlowDelete();
  delete_protocol(dev->short_msg);
  delete_protocol(dev->long_msg);
  delete_protocol(dev->vlong_msg);
  std::free(dev);
  MPID_FlowDelete();
  MPID_transport->end();
  return 0;
}

void MPID_Version_name(char *buffer, std::size_t size) {
  std::snprintf(buffer, size, "ADI version %4.2f - transport %s", kAdiVersion, kTransportName);
}

void MPID_Node_name(char *buffer, int size) {
  if (size <= 0) return;
  // A failed lookup yields an empty name, which also gets no dot. The last byte is then forced to
  // zero so that strlen below stays inside the buffer whatever the lookup left there.
  if (tarvo::platform::HostName(buffer, size) != 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
  const std::size_t length = std::strlen(buffer);
  // The dot needs one byte besides the terminator. "node7" has length 5: with size 7 the test 6 <
  // 7 holds and "node7." just fits, with size 6 the name stays as it is.
  if (length > 0 && std::strchr(buffer, '.') == nullptr &&
      length + 1 < static_cast<std::size_t>(size)) {
    buffer[length] = '.';
    buffer[length + 1] = '\0';
  }
}
