// The data channel's inner parts: connection set-up by the user's thread and its hand-over
// to the communication thread, which owns every data connection and reads them all.
#pragma once

#include <atomic>

#include "platform/winsock.h"

// Made at load, never closed: the fatal exit may signal them from any thread at any time.
extern HANDLE g_hCommCommandEvent;  // g_nCommCommand holds a command
extern HANDLE g_hSocketAddedEvent;  // the communication thread took the handed-over socket
extern HANDLE AddSocketMutex;       // held by ConnectTo for a whole connection set-up

// The one-slot hand-over, filled by ConnectTo under AddSocketMutex.
constexpr int kCommAddSocket = 1;
constexpr int kCommExit = 2;
extern std::atomic<int> g_nCommCommand;
extern int g_socket_to_add_rank;
extern SOCKET g_socket_to_add;
extern WSAEVENT g_socket_to_add_event;

// The rank that the running ConnectTo connects to; -1 when none runs.
extern std::atomic<int> g_nConnectTarget;

// Opens the data connection to a rank unless one exists; 1 once the entry's sock is usable.
int ConnectTo(int remote_iproc);

// Thread routine: the data listener and every data connection. Sets the event passed as its
// parameter once the listener is up; ends on the exit command.
DWORD CommunicationThread(void *ready_event);
