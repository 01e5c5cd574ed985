// MPI_Info_create, MPI_Info_dup and MPI_Info_free: the life of an Info object.
#include "mpi/info/info.h"

#include <cstdlib>
#include <cstring>

#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/core/error_codes.h"

void *(*MPIR_Info_alloc)(std::size_t size) = std::malloc;

MPIR_Info *MPIR_Info_new_head() {
  auto *head = static_cast<MPIR_Info *>(MPIR_Info_alloc(sizeof(MPIR_Info)));
  if (head != nullptr) *head = {MPIR_INFO_COOKIE, nullptr, nullptr, nullptr};
  return head;
}

void MPIR_Info_destroy(MPIR_Info *head) {
  // A store the compiler may not drop as dead before the free.
  *static_cast<volatile unsigned *>(&head->cookie) = 0;
  MPIR_Info *node = head->next;
  std::free(head);
  while (node != nullptr) {
    MPIR_Info *next = node->next;
    std::free(node->key);
    std::free(node->value);
    std::free(node);
    node = next;
  }
}

bool MPIR_Info_valid(const MPIR_Info *info) {
  return info != nullptr && info->cookie == MPIR_INFO_COOKIE;
}

namespace {

// A heap copy of text, or null without memory.
char *copy_of(const char *text) {
  const std::size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(MPIR_Info_alloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Links a node with copies of key and value behind *tail, which then names it. False without
// memory; nothing is then linked.
bool append_copy(MPIR_Info **tail, const char *key, const char *value) {
  auto *node = static_cast<MPIR_Info *>(MPIR_Info_alloc(sizeof(MPIR_Info)));
  if (node == nullptr) return false;
  *node = {0, copy_of(key), copy_of(value), nullptr};
  if (node->key == nullptr || node->value == nullptr) {
    std::free(node->key);
    std::free(node->value);
    std::free(node);
    return false;
  }
  (*tail)->next = node;
  *tail = node;
  return true;
}

}  // namespace

bool MPIR_Info_append(MPIR_Info *head, const char *key, const char *value) {
  MPIR_Info *tail = head;
  while (tail->next != nullptr) tail = tail->next;
  return append_copy(&tail, key, value);
}

extern "C" int MPI_Info_create(MPI_Info *info) {
  MPIR_Binding b("MPI_INFO_CREATE", R"(src\misc2\info_create)");
  if (info == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Info *head = MPIR_Info_new_head();
  if (head == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  *info = head;
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_dup(MPI_Info info, MPI_Info *newinfo) {
  MPIR_Binding b("MPI_INFO_DUP", R"(src\misc2\info_dup)");
  if (!MPIR_Info_valid(info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  if (newinfo == nullptr) return b.raise(MPI_ERR_ARG);
  // The caller sees the copy only when it is whole; one cut short by memory is freed.
  MPIR_Info *copy = MPIR_Info_new_head();
  bool whole = copy != nullptr;
  MPIR_Info *tail = copy;
  for (const MPIR_Info *node = info->next; whole && node != nullptr; node = node->next)
    whole = append_copy(&tail, node->key, node->value);
  if (!whole) {
    if (copy != nullptr) MPIR_Info_destroy(copy);
    *newinfo = MPI_INFO_NULL;
    return b.raise(MPIR_ERR_EXHAUSTED);
  }
  *newinfo = copy;
  return MPI_SUCCESS;
}

extern "C" int MPI_Info_free(MPI_Info *info) {
  MPIR_Binding b("MPI_INFO_FREE", R"(src\misc2\info_free)");
  if (info == nullptr) return b.raise(MPI_ERR_ARG);
  if (!MPIR_Info_valid(*info)) return b.raise(b.message<MPI_ERR_INFO, MPIR_KIND_INFO_INVALID>());
  MPIR_Info *head = *info;
  *info = MPI_INFO_NULL;
  MPIR_Info_release_id(head);
  MPIR_Info_destroy(head);
  return MPI_SUCCESS;
}
