/*
 * Moves a control message as one block and uses the field list only for its total size and, after
 * a failure, to turn the byte count reached into that field's text.
 */
#include "transport/control_fields.h"

#include "transport/report.h"
#include "transport/socket_routines.h"

namespace {

// The field that holds byte `offset` of the message.
const ControlField &FieldAt(std::span<const ControlField> fields, int offset) {
  for (const ControlField &field : fields) {
    // With widths 1 and 4, offset 3 passes the first field, becomes 2 and falls in the second.
    if (offset < field.size) return field;
    offset -= field.size;
  }
  // An offset at or past the total is put down to the last field.
  return fields.back();
}

}  // namespace

void SendControlFields(SOCKET sock, const char *bytes, std::span<const ControlField> fields,
                       int value1, int value2) {
  const WSABUF message{static_cast<ULONG>(ControlFieldsSize(fields)), const_cast<char *>(bytes)};
  int sent = 0;
  if (SendBlockingGather(sock, &message, 1, 0, &sent) == 0) return;
  nt_tcp_errorf(WSAGetLastError(), FieldAt(fields, sent).failure, value1, value2);
}

void ReceiveControlFields(SOCKET sock, WSAEVENT event, char *bytes,
                          std::span<const ControlField> fields, int value1, bool winsock_code) {
  int received = 0;
  const int result =
      ReceiveBlockingTimeout(sock, event, bytes, ControlFieldsSize(fields), 0, -1, &received);
  if (result == 0) return;
  nt_tcp_errorf(winsock_code ? WSAGetLastError() : result, FieldAt(fields, received).failure,
                value1, 0);
}
