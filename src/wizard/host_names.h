// Host names of a group installation: the list the uninstall keeps and the "|"-joined Hosts
// values. Every buffer is bounded; a name longer than kMaxHostName, or one that cannot stand
// for a host, is refused, and empty tokens of a joined list are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kHostNameSize = 100;     // a name of at most 99 characters
inline constexpr size_t kHostsValueSize = 1024;  // a Hosts value of at most 1023 characters
inline constexpr size_t kPathSize = 260;         // a path of at most 259 characters

struct HostNameNode {
  char name[kHostNameSize];
  HostNameNode *next;
  HostNameNode *prev;
};

// A name the wizard accepts for a host: a valid host name of at most 99 characters.
bool IsAcceptableHostName(std::string_view name);

// Host names compare without regard to case.
bool SameHostName(std::string_view a, std::string_view b);

// The accepted names of a "|"-joined list, in order; empty and refused tokens are passed over.
std::vector<std::string> SplitHostNames(std::string_view joined);

// Appends the name unless it is in the list already; false (list unchanged) for a refused name.
bool AddHostName(HostNameNode **head, const char *name);
void RemoveHostName(HostNameNode **head, const char *name);
void FreeHostNames(HostNameNode **head);

// The names of the list other than `excluded`, joined with "|", into a buffer of `size`
// bytes (kHostsValueSize). False when some name did not fit (those that fit are kept).
bool JoinHostNames(char *out, size_t size, const HostNameNode *head, const char *excluded);

// Appends to `out` (a buffer of `size` bytes, emptied by the caller) the names of `joined`
// other than `excluded`, joined with "|". False when some name did not fit.
bool BuildHostsValue(const char *excluded, const char *joined, char *out, size_t size);
