// MPI_Pack, MPI_Unpack and MPI_Pack_size: the device's pack entries behind the checks of a
// position in a user's buffer. Failures are raised on the communicator given, or on
// MPI_COMM_WORLD while it has not converted.
#include <climits>
#include <cstdint>

#include "device/mpid.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\pack)";

struct PackArgs {
  MPIR_Communicator *comm = nullptr;
  MPIR_Datatype *type = nullptr;
};

// The communicator, then the datatype: 0, or the code to raise on args->comm.
int convert(MPI_Comm comm, MPI_Datatype datatype, const char *routine, PackArgs *args) {
  if (const int code = MPIR_Comm_check(comm, routine, &args->comm)) {
    args->comm = nullptr;
    return code;
  }
  return MPIR_Type_lookup(datatype, routine, &args->type);
}

// The checks of a position and a count that all run, the last failing one winning: a null
// position (which is then not read), a negative count, a negative position.
int check_position(const int *position, int count, const char *routine) {
  int code = MPI_SUCCESS;
  if (position == nullptr) code = MPI_ERR_ARG;
  if (count < 0) code = MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(routine, count);
  if (position != nullptr && *position < 0)
    code = MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_POSITION_NEGATIVE>(routine, *position);
  return code;
}

}  // namespace

extern "C" int MPI_Pack(void *inbuf, int incount, MPI_Datatype datatype, void *outbuf, int outsize,
                        int *position, MPI_Comm comm) {
  constexpr char kRoutine[] = "MPI_PACK";
  PackArgs a;
  int code = convert(comm, datatype, kRoutine, &a);
  if (code == MPI_SUCCESS) code = check_position(position, incount, kRoutine);
  if (code == MPI_SUCCESS && outsize < 0) code = MPI_ERR_ARG;
  // Bytes against elements: no element packs into less than a byte but a zero-size one.
  if (code == MPI_SUCCESS && outsize < incount) code = MPI_ERR_COUNT;
  if (code == MPI_SUCCESS && !a.type->committed) code = MPIR_ERR_NOT_COMMITTED;
  if (code == MPI_SUCCESS)
    MPID_Pack(inbuf, incount, a.type, outbuf, outsize, position, a.comm, -1, 0, 0, &code);
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(a.comm, code, kRoutine);
  return MPI_SUCCESS;
}

// Packed data that run out leave the rest of the output as it was; a position at or beyond
// the end of the input reads nothing.
extern "C" int MPI_Unpack(void *inbuf, int insize, int *position, void *outbuf, int outcount,
                          MPI_Datatype datatype, MPI_Comm comm) {
  constexpr char kRoutine[] = "MPI_UNPACK";
  PackArgs a;
  int code = convert(comm, datatype, kRoutine, &a);
  if (code == MPI_SUCCESS) code = check_position(position, insize, kRoutine);
  if (code == MPI_SUCCESS && outcount < 0) code = MPI_ERR_COUNT;
  if (code == MPI_SUCCESS && !a.type->committed) code = MPIR_ERR_NOT_COMMITTED;
  if (code == MPI_SUCCESS) {
    int out_position = 0;
    MPID_Unpack(inbuf, insize, a.comm, position, outbuf, outcount, a.type, &out_position, 0, -1,
                &code);
  }
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(a.comm, code, kRoutine);
  return MPI_SUCCESS;
}

// The packed bytes and room for the largest basic element beside them; a total beyond an int
// is refused.
extern "C" int MPI_Pack_size(int incount, MPI_Datatype datatype, MPI_Comm comm, int *size) {
  constexpr char kRoutine[] = "MPI_PACK_SIZE";
  PackArgs a;
  int code = convert(comm, datatype, kRoutine, &a);
  if (code == MPI_SUCCESS && incount < 0)
    code = MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(kRoutine, incount);
  if (code == MPI_SUCCESS && size == nullptr) code = MPI_ERR_ARG;
  if (code == MPI_SUCCESS && !a.type->committed) code = MPIR_ERR_NOT_COMMITTED;
  if (code == MPI_SUCCESS) {
    const auto *slack = static_cast<const MPIR_Datatype *>(MPIR_ToPointer(MPI_DOUBLE_COMPLEX));
    int bytes = 0;
    if (MPID_Pack_size(incount, a.type, 0, &bytes) != MPI_SUCCESS ||
        int64_t{bytes} + slack->size > INT_MAX)
      code = MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(kRoutine, incount);
    else
      *size = bytes + slack->size;
  }
  if (code != MPI_SUCCESS) return MPIR_RAISE_CODE(a.comm, code, kRoutine);
  return MPI_SUCCESS;
}
