// State a thread keeps for itself, made at its first use there and destroyed when the thread
// ends, but never when the process exits: a program's exit handlers may still call the library
// (MPI_Finalize from atexit), and the C library destroys the exiting thread's thread_local
// objects before it runs them. A thread's end runs the pthread key's destructor, exit does not.
#pragma once

#include <pthread.h>

#include <cstdlib>

namespace tarvo::platform {

// The calling thread's T. T is a type of its one user's own, so that no two users share it.
template <class T>
T &ThreadKept() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (pthread_key_create(&made, [](void *object) { delete static_cast<T *>(object); }) != 0) {
      std::abort();
    }
    return made;
  }();
  thread_local T *object = nullptr;  // trivially destroyed: exit leaves it pointing here
  if (object == nullptr) {
    object = new T();
    pthread_setspecific(key, object);
  }
  return *object;
}

}  // namespace tarvo::platform
