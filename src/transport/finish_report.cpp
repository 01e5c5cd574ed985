/*
 * Holds the launcher's address from start-up to shut-down and spends it on one report at most.
 * TakeFinishAddress sets the flag and the address together; ReportFinish clears the flag, connects
 * and leaves the exchange to ProveConnection on the finish channel. A failure is logged and ends
 * the report without a retry.
 */
#include "transport/finish_report.h"

#include "platform/environment.h"
#include "platform/finish_address.h"
#include "transport/eventlog.h"
#include "transport/job_proof.h"
#include "transport/process.h"
#include "transport/socket_routines.h"

namespace {

// How long each wait in the proof may last: the launcher serves it between its other work.
constexpr int kProofWaitMs = 10000;

// Plain data: a program's exit handler may finalize after every destructor has run.
bool g_bReportsFinish = false;
tarvo::platform::FinishAddress g_finish_address;

}  // namespace

void TakeFinishAddress() {
  char text[64] = {};
  const DWORD length =
      GetEnvironmentVariable(tarvo::platform::kFinishAddressVariable, text, sizeof text);
  // The call returns 0 for an unset variable and the size needed when the buffer is too small: 63
  // characters fit and give 63, while 64 give 65 and are refused.
  g_bReportsFinish = length > 0 && length < sizeof text &&
                     tarvo::platform::ParseFinishAddress(text, &g_finish_address);
}

void ReportFinish() {
  if (!g_bReportsFinish) return;
  // Cleared before any step that can fail, so a second call returns at once however the first one
  // ended.
  g_bReportsFinish = false;
  const char *host = g_finish_address.host;
  const int port = g_finish_address.port;
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    nt_tcp_log_event("ReportFinish: WSACreateEvent failed, error %d", WSAGetLastError());
    return;
  }
  SOCKET sock = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (sock == INVALID_SOCKET) {
    nt_tcp_log_event("ReportFinish: socket failed, error %d", WSAGetLastError());
    // NT_Tcp_close takes a socket and an event together; with no socket, the event is closed
    // alone.
    WSACloseEvent(event);
    return;
  }
  int error = ConnectOnce(sock, host, port);
  if (error == 0 && WSAEventSelect(sock, event, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    error = WSAGetLastError();
  }
  if (error != 0) {
    nt_tcp_log_event("ReportFinish: cannot reach the launcher at %s:%d, error %d", host, port,
                     error);
  } else {
    using tarvo::transport::ProofResult;
    const ProofResult proof = tarvo::transport::ProveConnection(
        sock, event, tarvo::transport::ProofChannel::kFinish, g_nIproc, kProofWaitMs, host, port);
    if (proof.end != ProofResult::kProven) {
      nt_tcp_log_event("ReportFinish: the launcher at %s:%d took no proof of the job, error %d",
                       host, port, proof.code);
    }
  }
  NT_Tcp_close(sock, event);
}
