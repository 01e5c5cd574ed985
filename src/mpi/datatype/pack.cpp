// MPI_Pack, MPI_Unpack and MPI_Pack_size: the device's pack entries behind the checks of a
// position in a user's buffer. Failures are raised on the communicator given, or on
// MPI_COMM_WORLD while it has not converted.
#include <climits>
#include <cstdint>

#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/type_binding.h"

namespace {

constexpr char kSource[] = R"(src\pt2pt\pack)";

// The communicator, then the datatype.
bool check_comm_and_type(MPIR_Binding &b, MPI_Comm comm, MPI_Datatype datatype,
                         MPIR_Datatype **type) {
  return b.check_comm(comm) && MPIR_Check_type(b, datatype, type);
}

// The checks of a position and a count that all run, the last failing one winning: a null
// position (which is then not read), a negative count, a negative position.
bool check_position(MPIR_Binding &b, const int *position, int count) {
  if (position == nullptr) b.fail(MPI_ERR_ARG);
  b.check_count(count);
  if (position != nullptr && *position < 0)
    b.fail(b.message<MPI_ERR_ARG, MPIR_KIND_POSITION_NEGATIVE>(*position));
  return !b.raise_pending();
}

}  // namespace

extern "C" int MPI_Pack(void *inbuf, int incount, MPI_Datatype datatype, void *outbuf, int outsize,
                        int *position, MPI_Comm comm) {
  MPIR_Binding b("MPI_PACK", kSource);
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type) || !check_position(b, position, incount))
    return b.code();
  if (outsize < 0) return b.raise(MPI_ERR_ARG);
  // Bytes against elements: no element packs into less than a byte but a zero-size one.
  if (outsize < incount) return b.raise(MPI_ERR_COUNT);
  if (!type->committed) return b.raise(MPIR_ERR_NOT_COMMITTED);
  int code = MPI_SUCCESS;
  MPID_Pack(inbuf, incount, type, outbuf, outsize, position, b.comm(), -1, 0, 0, &code);
  return b.finish(code);
}

// Packed data that run out leave the rest of the output as it was; a position at or beyond
// the end of the input reads nothing.
extern "C" int MPI_Unpack(void *inbuf, int insize, int *position, void *outbuf, int outcount,
                          MPI_Datatype datatype, MPI_Comm comm) {
  MPIR_Binding b("MPI_UNPACK", kSource);
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type) || !check_position(b, position, insize))
    return b.code();
  if (outcount < 0) return b.raise(MPI_ERR_COUNT);
  if (!type->committed) return b.raise(MPIR_ERR_NOT_COMMITTED);
  int code = MPI_SUCCESS;
  int out_position = 0;
  MPID_Unpack(inbuf, insize, b.comm(), position, outbuf, outcount, type, &out_position, 0, -1,
              &code);
  return b.finish(code);
}

// The packed bytes and room for the largest basic element beside them; a total beyond an int
// is refused.
extern "C" int MPI_Pack_size(int incount, MPI_Datatype datatype, MPI_Comm comm, int *size) {
  MPIR_Binding b("MPI_PACK_SIZE", kSource);
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type)) return b.code();
  if (incount < 0) return b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(incount));
  if (size == nullptr) return b.raise(MPI_ERR_ARG);
  if (!type->committed) return b.raise(MPIR_ERR_NOT_COMMITTED);
  const auto *slack = static_cast<const MPIR_Datatype *>(MPIR_ToPointer(MPI_DOUBLE_COMPLEX));
  int bytes = 0;
  if (MPID_Pack_size(incount, type, 0, &bytes) != MPI_SUCCESS ||
      int64_t{bytes} + slack->size > INT_MAX)
    return b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(incount));
  *size = bytes + slack->size;
  return MPI_SUCCESS;
}
