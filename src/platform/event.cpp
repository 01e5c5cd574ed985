/*
 * Implements events whose signalled state is their own flag or the readiness of a bound source.
 * The flag and the list of sources change under the event's mutex, and both setting the flag and
 * binding a source notify the waiters. The Windows-shaped functions turn a handle into an event
 * first, and pass named events on to OpenNamedEvent.
 */
#include "platform/event.h"

#include <algorithm>

#include "platform/detail/event_object.h"
#include "platform/last_error.h"
#include "platform/named_event.h"

namespace tarvo::platform {

void Event::Set() {
  std::lock_guard lock(mu_);
  set_ = true;
  NotifyLocked();
}

void Event::Reset() {
  std::lock_guard lock(mu_);
  set_ = false;
}

// Sources are asked afresh on each call, so a bound event can become signalled without Set and
// stop being so without Reset.
bool Event::IsSignalledLocked() {
  return set_ || std::any_of(sources_.begin(), sources_.end(),
                             [](const auto &source) { return source->Ready(); });
}

// Consumes only the flag of an auto-reset event; a source that is still ready keeps the event
// signalled.
void Event::AcquireLocked() {
  if (!manual_) set_ = false;
}

void Event::AddPollFds(std::vector<pollfd> &fds) {
  for (const auto &source : sources_) fds.push_back(source->PollFd());
}

void Event::Bind(std::shared_ptr<EventSource> source) {
  std::lock_guard lock(mu_);
  sources_.push_back(std::move(source));
  // Single waiters sleeping on the condition must now poll the source instead.
  NotifyLocked();
}

void Event::Unbind(const EventSource *source) {
  std::lock_guard lock(mu_);
  std::erase_if(sources_, [source](const auto &bound) { return bound.get() == source; });
}

// The cast gives null for a null handle as well as for an object of another kind, so both fail
// alike. It reads the object, so the handle must not have been destroyed yet.
EventBase *ToEvent(HANDLE handle) {
  auto *event = dynamic_cast<EventBase *>(handle);
  if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace tarvo::platform

using tarvo::platform::ToEvent;

HANDLE CreateEvent(void *, BOOL manual_reset, BOOL initially_set, const char *name) {
  if (name != nullptr) {
    return tarvo::platform::OpenNamedEvent(name, tarvo::platform::NamedEventOpen::kOrCreate,
                                           manual_reset != FALSE, initially_set != FALSE);
  }
  SetLastError(ERROR_SUCCESS);
  return new tarvo::platform::Event(manual_reset != FALSE, initially_set != FALSE);
}

HANDLE OpenEvent(DWORD, BOOL, const char *name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return tarvo::platform::OpenNamedEvent(name, tarvo::platform::NamedEventOpen::kExisting, false,
                                         false);
}

BOOL SetEvent(HANDLE handle) {
  auto *event = ToEvent(handle);
  if (event == nullptr) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto *event = ToEvent(handle);
  if (event == nullptr) return FALSE;
  event->Reset();
  return TRUE;
}
