// Critical sections: a process-local lock that the owning thread may enter again.
#pragma once

#include <mutex>
#include <new>

// Raw storage, so declaring a section constructs no mutex: one exists only from
// InitializeCriticalSection to DeleteCriticalSection.
struct CRITICAL_SECTION {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};

inline void InitializeCriticalSection(CRITICAL_SECTION *section) {
  new (section->storage) std::recursive_mutex;
}
// No thread may hold the section now.
inline void DeleteCriticalSection(CRITICAL_SECTION *section) {
  std::launder(reinterpret_cast<std::recursive_mutex *>(section->storage))->~recursive_mutex();
}
inline void EnterCriticalSection(CRITICAL_SECTION *section) {
  std::launder(reinterpret_cast<std::recursive_mutex *>(section->storage))->lock();
}
// Called by the owning thread, once for each enter; the last one lets others in.
inline void LeaveCriticalSection(CRITICAL_SECTION *section) {
  std::launder(reinterpret_cast<std::recursive_mutex *>(section->storage))->unlock();
}
