// The pack entries. Contiguous data is copied as it lies; non-contiguous data needs the
// datatype engine's walk, which the device does not have yet, and is refused with
// MPI_ERR_TYPE rather than moved wrongly.
#include <climits>
#include <cstdint>

#include "device/protocol.h"
#include "device/transfer.h"
#include "device/datatype_record.h"

int MPID_Pack_size(int count, MPIR_Datatype *datatype, int, int *size) {
  const int64_t bytes = int64_t{count} * int64_t{datatype->size};
  if (bytes < 0 || bytes > INT_MAX) return MPI_ERR_COUNT;
  *size = static_cast<int>(bytes);
  return 0;
}

void MPID_Pack(void *buf, int count, MPIR_Datatype *datatype, void *outbuf, int outsize,
               int *position, MPIR_Communicator *, int, int, int, int *error) {
  int bytes = 0;
  if (const int code = MPID_Pack_size(count, datatype, 0, &bytes); code != 0) {
    *error = code;
    return;
  }
  if (bytes > 0 && !datatype->is_contig) {
    *error = MPI_ERR_TYPE;
    return;
  }
  if (*position < 0 || bytes > outsize - *position) {
    *error = MPI_ERR_TRUNCATE;
    return;
  }
  MPID_Copy(static_cast<char *>(outbuf) + *position, buf, bytes);
  *position += bytes;
}

void MPID_Unpack(void *inbuf, int insize, MPIR_Communicator *, int *in_position, void *outbuf,
                 int count, MPIR_Datatype *datatype, int *out_position, int, int, int *error) {
  int bytes = 0;
  if (const int code = MPID_Pack_size(count, datatype, 0, &bytes); code != 0) {
    *error = code;
    return;
  }
  if (bytes > 0 && !datatype->is_contig) {
    *error = MPI_ERR_TYPE;
    return;
  }
  if (*in_position < 0 || *in_position > insize || *out_position < 0) {
    *error = MPI_ERR_ARG;
    return;
  }
  // What the input holds, at most the elements' bytes.
  const int moved = bytes < insize - *in_position ? bytes : insize - *in_position;
  MPID_Copy(outbuf, static_cast<const char *>(inbuf) + *in_position, moved);
  *in_position += moved;
  *out_position += moved;
}
