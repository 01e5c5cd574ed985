// The pairs of an Info object: MPI_Info_set, _delete, _get, _get_valuelen, _get_nkeys and
// _get_nthkey. Every failure is raised on MPI_COMM_WORLD and leaves the object as it was.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/core/error_codes.h"
#include "mpi/info/info.h"

namespace {

// A length for a message's %d: the true length, or INT_MAX for more.
int reported(std::size_t length) {
  // The minimum is taken in size_t, before the narrowing: a length above INT_MAX cast directly
  // could come out negative or small in the message.
  return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

// The Info check and the key checks, in their order: 0, or the code raised.
int check_info_and_key(MPIR_Binding &b, MPI_Info info, const char *key) {
  // The handle comes first because everything after it relies on a live head: node_of and the
  // delete walk both read info->next.
  if (!MPIR_Info_valid(info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  if (key == nullptr) return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
  // The length leaves out the terminator, so a key of exactly MPI_MAX_INFO_KEY characters passes.
  if (const std::size_t length = std::strlen(key); length > MPI_MAX_INFO_KEY)
    return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_TOO_LONG>(reported(length),
                                                                            MPI_MAX_INFO_KEY));
  if (key[0] == '\0') return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_EMPTY>());
  // Any other result has already been raised here, so callers return it as it is and do not raise
  // it a second time.
  return MPI_SUCCESS;
}

// The node holding key, or null.
MPIR_Info *node_of(MPI_Info info, const char *key) {
  // The walk starts behind the head, whose key is null and must not reach strcmp. Keys match
  // exactly, case included.
  for (MPIR_Info *node = info->next; node != nullptr; node = node->next)
    if (std::strcmp(node->key, key) == 0) return node;
  return nullptr;
}

}  // namespace

// Replaces the value of a key already present, or appends a new pair. The checks are written out
// here because the value's are interleaved with the key's, and the order decides which error is
// reported: an empty key with an overlong value reports the value.
extern "C" int MPI_Info_set(MPI_Info info, char *key, char *value) {
  MPIR_Binding b("MPI_INFO_SET", R"(src\misc2\info_set)");
  if (!MPIR_Info_valid(info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  if (key == nullptr) return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
  if (value == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_ADDRESS_INVALID>());
  if (const std::size_t length = std::strlen(key); length > MPI_MAX_INFO_KEY)
    return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_TOO_LONG>(reported(length),
                                                                            MPI_MAX_INFO_KEY));
  if (const std::size_t length = std::strlen(value); length > MPI_MAX_INFO_VAL)
    return b.raise(b.message<MPI_ERR_INFO_VALUE, MPIR_KIND_INFO_VALUE_TOO_LONG>(reported(length),
                                                                                MPI_MAX_INFO_VAL));
  if (key[0] == '\0') return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_EMPTY>());
  if (value[0] == '\0') return b.raise(b.message<MPI_ERR_INFO_VALUE, MPIR_KIND_INFO_VALUE_NULL>());
  if (MPIR_Info *node = node_of(info, key)) {
    // The key keeps its place; only its value changes.
    const std::size_t size = std::strlen(value) + 1;
    // The copy is made before the old value is freed, so running out of memory leaves the pair
    // with its old value.
    auto *copy = static_cast<char *>(MPIR_Info_alloc(size));
    if (copy == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
    std::memcpy(copy, value, size);
    std::free(node->value);
    node->value = copy;
    return MPI_SUCCESS;
  }
  // Reached only when no node holds the key, which keeps keys unique within the list.
  if (!MPIR_Info_append(info, key, value)) return b.raise(MPIR_ERR_EXHAUSTED);
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_delete(MPI_Info info, char *key) {
  MPIR_Binding b("MPI_INFO_DELETE", R"(src\misc2\info_delete)");
  if (const int code = check_info_and_key(b, info, key)) return code;
  // Starting with the head as predecessor lets the first pair be unlinked like any other. An empty
  // object skips the loop and raises the missing key.
  for (MPIR_Info *before = info; before->next != nullptr; before = before->next) {
    MPIR_Info *node = before->next;
    if (std::strcmp(node->key, key) != 0) continue;
    // Later pairs move down one place: after deleting number 1 of 0, 1 and 2, the former number 2
    // answers to n = 1 in MPI_Info_get_nthkey.
    before->next = node->next;
    std::free(node->key);
    std::free(node->value);
    std::free(node);
    return MPI_SUCCESS;
  }
  return b.raise(
      b.message<MPI_ERR_INFO_NOKEY, MPIR_KIND_INFO_NOKEY>(static_cast<const char *>(key)));
}

// Unlike in MPI_Info_delete, an absent key is no error: *flag becomes 0, value is left untouched
// and the call succeeds.
extern "C" int MPI_Info_get(MPI_Info info, char *key, int valuelen, char *value, int *flag) {
  MPIR_Binding b("MPI_INFO_GET", R"(src\misc2\info_get)");
  if (const int code = check_info_and_key(b, info, key)) return code;
  // Zero is refused along with negative lengths.
  if (valuelen <= 0) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_VALUELEN_NEGATIVE>(valuelen));
  if (value == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_ADDRESS_INVALID>());
  if (flag == nullptr) return b.raise(MPI_ERR_ARG);
  const MPIR_Info *node = node_of(info, key);
  *flag = node != nullptr;
  if (node != nullptr) {
    // The rest of the valuelen characters is zero-filled, then the terminator.
    std::strncpy(value, node->value, static_cast<std::size_t>(valuelen));
    // This writes one byte past valuelen, so the caller's buffer needs valuelen + 1 bytes. With
    // valuelen 3, "abcdef" is cut to "abc" and the terminator lands at index 3; the cut is not
    // reported.
    value[valuelen] = '\0';
  }
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_get_valuelen(MPI_Info info, char *key, int *valuelen, int *flag) {
  MPIR_Binding b("MPI_INFO_GET_VALUELEN", R"(src\misc2\info_getvln)");
  if (const int code = check_info_and_key(b, info, key)) return code;
  if (valuelen == nullptr || flag == nullptr) return b.raise(MPI_ERR_ARG);
  // The length excludes the terminator, so it can be passed to MPI_Info_get as valuelen, with a
  // buffer one byte larger. For an absent key *valuelen keeps its old content.
  const MPIR_Info *node = node_of(info, key);
  *flag = node != nullptr;
  // Values are at most MPI_MAX_INFO_VAL long.
  if (node != nullptr) *valuelen = static_cast<int>(std::strlen(node->value));
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_get_nkeys(MPI_Info info, int *nkeys) {
  MPIR_Binding b("MPI_INFO_GET_NKEYS", R"(src\misc2\info_getnks)");
  if (!MPIR_Info_valid(info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  if (nkeys == nullptr) return b.raise(MPI_ERR_ARG);
  int count = 0;
  // The head is not counted, so an empty object gives 0.
  for (const MPIR_Info *node = info->next; node != nullptr; node = node->next) ++count;
  *nkeys = count;
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_get_nthkey(MPI_Info info, int n, char *key) {
  MPIR_Binding b("MPI_INFO_GET_NTHKEY", R"(src\misc2\info_getnth)");
  if (!MPIR_Info_valid(info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  if (key == nullptr) return b.raise(b.message<MPI_ERR_INFO_KEY, MPIR_KIND_INFO_KEY_ADDRESS>());
  const MPIR_Info *node = info->next;
  // Numbering starts at 0. With two keys, n = 1 takes one step to the second, while n = 2 runs off
  // the end to null and is refused. A negative n takes no step and would leave the first node,
  // hence its own test below.
  for (int i = 0; node != nullptr && i < n; ++i) node = node->next;
  if (n < 0 || node == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_N_INVALID>(n));
  // No length is passed in, so the caller's buffer must hold the whole key and its terminator;
  // MPI_MAX_INFO_KEY + 1 bytes suffice for any key MPI_Info_set accepted.
  std::strcpy(key, node->key);
  return MPI_SUCCESS;
}
