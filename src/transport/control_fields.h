// Control messages as lists of fixed-width fields, sent and received whole, in as few socket
// calls as the socket allows. A failure ends the process with the text of the field in
// which it happened.
#pragma once

#include <span>

#include "platform/winsock.h"

struct ControlField {
  int size;
  // The failure's text; may hold up to two %d, filled from the values given with the call.
  const char *failure;
};

// Sends the fields, laid out one after the other in `bytes`; a failure reports the Winsock
// error as its code.
void SendControlFields(SOCKET sock, const char *bytes, std::span<const ControlField> fields,
                       int value1 = 0, int value2 = 0);

// Receives the fields into `bytes`; a failure reports the receive's result as its code, or
// the Winsock error when winsock_code is set.
void ReceiveControlFields(SOCKET sock, WSAEVENT event, char *bytes,
                          std::span<const ControlField> fields, int value1 = 0,
                          bool winsock_code = false);

constexpr int ControlFieldsSize(std::span<const ControlField> fields) {
  int size = 0;
  for (const ControlField &field : fields) size += field.size;
  return size;
}
