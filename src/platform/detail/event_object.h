// The objects behind event handles. Internal to the platform layer.
#pragma once

#include <memory>
#include <vector>

#include "platform/detail/object.h"

namespace tarvo::platform {

// Anything whose readiness makes an event count as signalled: a socket selected on it.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Whether the source is ready for what was selected; called with the event's mutex held.
  virtual bool Ready() = 0;
  virtual pollfd PollFd() = 0;
};

class EventBase : public Object {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

// An unnamed event: state under the object's mutex, waited on through its condition variable.
class Event : public EventBase {
 public:
  Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}

  void Set() override;
  void Reset() override;

  bool IsSignalledLocked() override;
  void AcquireLocked() override;
  void AddPollFds(std::vector<pollfd> &fds) override;

  // Socket selection: the event also counts as signalled while a bound source is ready.
  void Bind(std::shared_ptr<EventSource> source);
  void Unbind(const EventSource *source);

 protected:
  bool SleepsOnCondition() override { return sources_.empty(); }

 private:
  const bool manual_;
  bool set_;
  std::vector<std::shared_ptr<EventSource>> sources_;
};

// The event behind a handle, or null (last error ERROR_INVALID_HANDLE) when it is none.
EventBase *ToEvent(HANDLE handle);

}  // namespace tarvo::platform
