/*
 * Takes the event, servicing application messages until its TryTake succeeds.
 */
#include "platform/SimpleEvent.h"

#include "platform/Application.h"

namespace platform {

bool TakeServicingMessages(TSimpleEvent& event) {
  ServiceMessagesUntil([&event] { return event.TryTake(); });
  return true;
}

}  // namespace platform
