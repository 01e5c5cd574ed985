/*
 * Wraps a named event that the launcher creates and then polls, and closes its handle at the end.
 */
#include "launcher/failure_event.h"

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/wait.h"

namespace tarvo::launcher {

FailureEvent::~FailureEvent() {
  if (event_ != nullptr) CloseHandle(event_);
}

bool FailureEvent::Create(const std::string &job_id, bool *already_existed, std::string *error) {
  *already_existed = false;
  const std::string name = NameFor(job_id);
  // CreateEvent also succeeds for an existing name and tells so only through the last error, so a
  // stale code is cleared first.
  SetLastError(ERROR_SUCCESS);
  // Manual reset (TRUE): a successful wait in IsSet leaves the event set, so repeated polls agree.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) {
    *error = "cannot create the event " + name + ": error " + std::to_string(GetLastError());
    return false;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    *already_existed = true;
    *error = "the event " + name + " already exists";
    return false;
  }
  event_ = event;
  return true;
}

bool FailureEvent::IsSet() const {
  return event_ != nullptr && WaitForSingleObject(event_, 0) == WAIT_OBJECT_0;
}

}  // namespace tarvo::launcher
