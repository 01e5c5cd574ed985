// Handles given out as pointers to records of their own (registry keys, searches, service
// handles, ...). A handle counts only while it is in its table, so a closed or foreign handle
// is refused, never followed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarvo::platform {

template <class Record>
class HandleTable {
 public:
  // Keeps the record and returns its handle.
  Record *Add(Record record) {
    auto owned = std::make_unique<Record>(std::move(record));
    Record *handle = owned.get();
    std::lock_guard lock(mutex_);
    records_.emplace(handle, std::move(owned));
    return handle;
  }

  // Drops the record of a live handle; false for any other value.
  bool Remove(const void *handle) {
    std::lock_guard lock(mutex_);
    return records_.erase(handle) != 0;
  }

  // A copy of the record, so that a close on another thread cannot pull it from under the
  // caller.
  std::optional<Record> Lookup(const void *handle) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(handle);
    if (it == records_.end()) return std::nullopt;
    return *it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const void *, std::unique_ptr<Record>> records_;
};

}  // namespace tarvo::platform
