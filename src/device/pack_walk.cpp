// The pack, unpack and copy walks over a datatype record. Each handles its leaves (a run of
// bytes, or an hvector of such runs) itself and leaves the blocks of a derived record to
// for_each_block, so the order of the type map is written once.
#include "device/pack_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

using Address = std::uintptr_t;

// Offsets wrap as unsigned integers: a negative stride or displacement lands below the base.
constexpr Address offset(MPI_Aint bytes) { return static_cast<Address>(bytes); }

Address address_of(const void *p) { return reinterpret_cast<Address>(p); }
void *pointer(Address a) { return reinterpret_cast<void *>(a); }

// Nothing to move: no elements, or elements without data (markers only).
bool empty(MPI_Aint count, const MPIR_Datatype *type) { return count <= 0 || type->size <= 0; }

// Returned by a visitor to end a walk early without an error.
constexpr int kStop = -1;

// Calls visit(component, n, offset) for every block of count elements of a derived record,
// in type-map order, offsets relative to the first element; the first non-zero result ends
// the walk and is returned. MPI_ERR_TYPE for a record that has no blocks.
template <typename Visit>
int for_each_block(const MPIR_Datatype *type, MPI_Aint count, Visit &&visit) {
  const Address extent = offset(type->extent);
  switch (type->kind) {
    case MPIR_KIND_CONTIG:
      return visit(type->old_type, count * type->count, Address{0});
    case MPIR_KIND_VECTOR:
    case MPIR_KIND_HVECTOR:
      for (MPI_Aint i = 0; i < count; ++i) {
        Address block = offset(i) * extent;
        for (int j = 0; j < type->count; ++j, block += offset(type->stride))
          if (const int code = visit(type->old_type, MPI_Aint{type->blocklen}, block)) return code;
      }
      return 0;
    case MPIR_KIND_INDEXED:
    case MPIR_KIND_HINDEXED:
    case MPIR_KIND_STRUCT:
      for (MPI_Aint i = 0; i < count; ++i) {
        const Address element = offset(i) * extent;
        for (int j = 0; j < type->count; ++j) {
          const MPIR_Datatype *component =
              type->kind == MPIR_KIND_STRUCT ? type->old_types[j] : type->old_type;
          if (const int code = visit(component, MPI_Aint{type->blocklens[j]},
                                     element + offset(type->indices[j])))
            return code;
        }
      }
      return 0;
    default:
      return MPI_ERR_TYPE;
  }
}

// The blocks of a blocked hvector moved in turn between its layout and consecutive packed
// bytes; blocks of 4 and 8 bytes as single moves.
template <bool Gather, std::size_t Fixed>
void vector_moves(Address base, unsigned char *packed, MPI_Aint count, const MPIR_Datatype *vector,
                  std::size_t block) {
  const std::size_t bytes = Fixed != 0 ? Fixed : block;
  for (MPI_Aint i = 0; i < count; ++i) {
    Address at = base + offset(i) * offset(vector->extent);
    for (int j = 0; j < vector->count; ++j, at += offset(vector->stride), packed += bytes) {
      if constexpr (Gather)
        std::memcpy(packed, pointer(at), bytes);
      else
        std::memcpy(pointer(at), packed, bytes);
    }
  }
}

template <bool Gather>
void vector_copy(Address base, unsigned char *packed, MPI_Aint count, const MPIR_Datatype *vector) {
  const MPI_Aint block = MPI_Aint{vector->blocklen} * vector->old_type->size;
  if (count <= 0 || block <= 0 || vector->count <= 0) return;
  const auto bytes = static_cast<std::size_t>(block);
  switch (bytes) {
    case 4:
      return vector_moves<Gather, 4>(base, packed, count, vector, bytes);
    case 8:
      return vector_moves<Gather, 8>(base, packed, count, vector, bytes);
    default:
      return vector_moves<Gather, 0>(base, packed, count, vector, bytes);
  }
}

struct PackStream {
  Address out;
  MPI_Aint room;
  MPI_Aint written = 0;

  // Takes b bytes of room; false (nothing taken) when they do not fit.
  bool take(MPI_Aint b) {
    if (b > room) return false;
    out += offset(b);
    room -= b;
    written += b;
    return true;
  }
};

int pack(Address source, MPI_Aint n, const MPIR_Datatype *type, PackStream &stream) {
  if (empty(n, type)) return 0;
  const MPI_Aint bytes = n * type->size;
  if (type->is_contig || MPIR_Vector_is_blocked(type)) {
    if (source == 0) return MPI_ERR_BUFFER;
    const Address out = stream.out;
    if (!stream.take(bytes)) return MPI_ERR_BUFFER;
    if (type->is_contig)
      std::memcpy(pointer(out), pointer(source), static_cast<std::size_t>(bytes));
    else
      vector_copy<true>(source, static_cast<unsigned char *>(pointer(out)), n, type);
    return 0;
  }
  return for_each_block(type, n, [&](const MPIR_Datatype *component, MPI_Aint k, Address at) {
    return pack(source + at, k, component, stream);
  });
}

struct UnpackStream {
  Address in;
  MPI_Aint available;
  MPIR_Unpack_leaf callback;
  void *arg;

  void advance(MPI_Aint b) {
    in += offset(b);
    available -= b;
  }
};

int unpack(Address destination, MPI_Aint n, const MPIR_Datatype *type, UnpackStream &stream,
           MPI_Aint *produced);

// The blocks of n elements in turn, until the packed bytes run out.
int unpack_blocks(Address destination, MPI_Aint n, const MPIR_Datatype *type, UnpackStream &stream,
                  MPI_Aint *produced) {
  const int code =
      for_each_block(type, n, [&](const MPIR_Datatype *component, MPI_Aint k, Address at) {
        MPI_Aint part = 0;
        const int inner = unpack(destination + at, k, component, stream, &part);
        *produced += part;
        if (inner != 0) return inner;
        return stream.available > 0 ? 0 : kStop;
      });
  return code == kStop ? 0 : code;
}

int unpack(Address destination, MPI_Aint n, const MPIR_Datatype *type, UnpackStream &stream,
           MPI_Aint *produced) {
  *produced = 0;
  if (empty(n, type) || stream.available <= 0) return 0;
  if (stream.callback != nullptr) {
    if (!type->basic) return unpack_blocks(destination, n, type, stream, produced);
    MPI_Aint consumed = 0;
    const int code = stream.callback(stream.in, n, type, type->size, destination, stream.available,
                                     produced, &consumed, stream.arg);
    stream.advance(*produced);
    return code;
  }
  if (type->is_contig) {
    const MPI_Aint bytes = std::min(n * type->size, stream.available);
    if (destination == 0) return MPI_ERR_BUFFER;
    std::memcpy(pointer(destination), pointer(stream.in), static_cast<std::size_t>(bytes));
    stream.advance(bytes);
    *produced = bytes;
    return 0;
  }
  if (!MPIR_Vector_is_blocked(type)) return unpack_blocks(destination, n, type, stream, produced);
  if (destination == 0) return MPI_ERR_BUFFER;
  const MPI_Aint whole = std::min(n, stream.available / type->size);
  vector_copy<false>(destination, static_cast<unsigned char *>(pointer(stream.in)), whole, type);
  stream.advance(whole * type->size);
  *produced = whole * type->size;
  if (whole == n || stream.available == 0) return 0;
  // The bytes of a last, partial element go where they belong, as for every other type.
  MPI_Aint rest = 0;
  const int code =
      unpack_blocks(destination + offset(whole) * offset(type->extent), 1, type, stream, &rest);
  *produced += rest;
  return code;
}

int copy(Address to, Address from, MPI_Aint n, const MPIR_Datatype *type) {
  if (empty(n, type)) return 0;
  if (type->is_contig) {
    if (to == 0 || from == 0) return MPI_ERR_BUFFER;
    if (to != from)
      std::memcpy(pointer(to), pointer(from), static_cast<std::size_t>(n * type->size));
    return 0;
  }
  return for_each_block(type, n, [&](const MPIR_Datatype *component, MPI_Aint k, Address at) {
    return copy(to + at, from + at, k, component);
  });
}

}  // namespace

bool MPIR_Vector_is_blocked(const MPIR_Datatype *vector) {
  if (vector->kind != MPIR_KIND_HVECTOR && vector->kind != MPIR_KIND_VECTOR) return false;
  const MPIR_Datatype *old = vector->old_type;
  return old != nullptr && old->is_contig && old->extent == old->size;
}

void MPIR_Vector_gather(const void *source, MPI_Aint count, const MPIR_Datatype *vector,
                        void *destination) {
  vector_copy<true>(address_of(source), static_cast<unsigned char *>(destination), count, vector);
}

void MPIR_Vector_scatter(const void *source, MPI_Aint count, const MPIR_Datatype *vector,
                         void *destination) {
  vector_copy<false>(address_of(destination),
                     static_cast<unsigned char *>(const_cast<void *>(source)), count, vector);
}

int MPIR_Pack_walk(const void *source, MPI_Aint count, MPI_Aint room, const MPIR_Datatype *type,
                   void *destination, MPI_Aint *written, MPI_Aint *position) {
  PackStream stream{address_of(destination), room};
  const int code = pack(address_of(source), count, type, stream);
  *written = stream.written;
  *position += stream.written;
  return code;
}

int MPIR_Unpack_walk(const void *source, MPI_Aint count, const MPIR_Datatype *type,
                     MPIR_Unpack_leaf callback, void *arg, void *destination, MPI_Aint available,
                     MPI_Aint *consumed, MPI_Aint *produced) {
  UnpackStream stream{address_of(source), available, callback, arg};
  const int code = unpack(address_of(destination), count, type, stream, produced);
  *consumed += *produced;
  return code;
}

int MPIR_Unpack_buffer(const void *source, MPI_Aint available, MPI_Aint count,
                       const MPIR_Datatype *type, void *destination, MPI_Aint *produced,
                       MPI_Aint *consumed) {
  *produced = 0;
  *consumed = 0;
  return MPIR_Unpack_walk(source, count, type, nullptr, nullptr, destination, available, consumed,
                          produced);
}

int MPIR_Count_elements_cb(std::uintptr_t, MPI_Aint n, const MPIR_Datatype *, int s, std::uintptr_t,
                           MPI_Aint available, MPI_Aint *produced, MPI_Aint *consumed, void *arg) {
  auto *elements = static_cast<MPI_Aint *>(arg);
  MPI_Aint bytes = 0;
  if (*elements >= 0 && s > 0 && n > 0 && available > 0) {
    const MPI_Aint whole = std::min(n, available / s);
    *elements += whole;
    bytes = whole * s;
  }
  *produced = bytes;
  *consumed = bytes;
  return 0;
}

int MPIR_Copy_walk(void *to, const void *from, MPI_Aint count, const MPIR_Datatype *type) {
  return copy(address_of(to), address_of(from), count, type);
}
