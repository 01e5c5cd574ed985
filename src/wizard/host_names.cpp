#include "wizard/host_names.h"

#include <cstring>

#include "platform/host_state.h"

namespace tp = tarvo::platform;

bool IsAcceptableHostName(std::string_view name) {
  return name.size() < kHostNameSize && tp::IsValidHostName(name);
}

bool SameHostName(std::string_view a, std::string_view b) {
  return tp::FoldCase(a) == tp::FoldCase(b);
}

std::vector<std::string> SplitHostNames(std::string_view joined) {
  std::vector<std::string> names;
  while (!joined.empty()) {
    size_t cut = joined.find('|');
    std::string_view token = joined.substr(0, cut);
    if (!token.empty() && IsAcceptableHostName(token)) names.emplace_back(token);
    // No separator is left, so this was the last token.
    if (cut == std::string_view::npos) break;
    joined.remove_prefix(cut + 1);
  }
  return names;
}

bool AddHostName(HostNameNode **head, const char *name) {
  if (!IsAcceptableHostName(name)) return false;
  HostNameNode *tail = nullptr;
  for (HostNameNode *node = *head; node; node = node->next) {
    // A name already present in another case counts as added.
    if (SameHostName(node->name, name)) return true;
    tail = node;
  }
  auto *node = new HostNameNode{};
  // The node starts zeroed and at most 99 bytes are copied, so the name stays terminated.
  std::strncpy(node->name, name, kHostNameSize - 1);
  node->prev = tail;
  (tail ? tail->next : *head) = node;
  return true;
}

void RemoveHostName(HostNameNode **head, const char *name) {
  for (HostNameNode *node = *head; node; node = node->next) {
    if (!SameHostName(node->name, name)) continue;
    (node->prev ? node->prev->next : *head) = node->next;
    if (node->next) node->next->prev = node->prev;
    delete node;
    return;
  }
}

// The head always matches its own name, so each call deletes one node and moves the head on.
void FreeHostNames(HostNameNode **head) {
  while (*head) RemoveHostName(head, (*head)->name);
}

namespace {

// Appends "|name" (or "name" to an empty text) when it fits the buffer.
bool AppendName(char *out, size_t size, std::string_view name) {
  size_t used = std::strlen(out);
  // One byte more for the separator unless the text is empty. Adding "n2" to "n1" gives used 2 and
  // extra 3, so the buffer needs at least 6 bytes with the NUL.
  size_t extra = name.size() + (used ? 1 : 0);
  if (used + extra >= size) return false;
  if (used) out[used++] = '|';
  std::memcpy(out + used, name.data(), name.size());
  out[used + name.size()] = '\0';
  return true;
}

}  // namespace

bool JoinHostNames(char *out, size_t size, const HostNameNode *head, const char *excluded) {
  if (size == 0) return false;
  out[0] = '\0';
  bool all = true;
  for (const HostNameNode *node = head; node; node = node->next) {
    // AppendName stands left of && so that it still runs after a failure: a shorter name further
    // on may fit.
    if (!SameHostName(node->name, excluded)) all = AppendName(out, size, node->name) && all;
  }
  return all;
}

bool BuildHostsValue(const char *excluded, const char *joined, char *out, size_t size) {
  if (size == 0) return false;
  bool all = true;
  for (const std::string &name : SplitHostNames(joined)) {
    if (!SameHostName(name, excluded)) all = AppendName(out, size, name) && all;
  }
  return all;
}
