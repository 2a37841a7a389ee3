/*
 * Takes the event by retrying TryTake with messages serviced between tries, so it always returns
 * true.
 */
#include "platform/os/SimpleEvent.h"

#include "platform/os/CoreApplication.h"

namespace platform {

bool TakeServicingMessages(TSimpleEvent& event) {
  ServiceMessagesUntil([&event] { return event.TryTake(); });
  return true;
}

}  // namespace platform
