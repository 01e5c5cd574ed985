// The named event "<job id>.MPIEvent" that rank 0 sets when its start-up fails.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tarvo::launcher {

class FailureEvent {
 public:
  FailureEvent() = default;
  FailureEvent(const FailureEvent &) = delete;
  FailureEvent &operator=(const FailureEvent &) = delete;
  ~FailureEvent();

  static std::string NameFor(const std::string &job_id) { return job_id + ".MPIEvent"; }

  // Creates the job's event, not set. An event of that name that already existed belongs to
  // someone else: false with *already_existed, and the caller picks another job id.
  bool Create(const std::string &job_id, bool *already_existed, std::string *error);

  bool IsSet() const;

 private:
  HANDLE event_ = nullptr;
};

}  // namespace tarvo::launcher
