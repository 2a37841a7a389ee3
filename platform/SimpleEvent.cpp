#include "platform/SimpleEvent.h"

#include "platform/Application.h"

namespace platform {

bool TakeServicingMessages(TSimpleEvent& event) {
  while (!event.TryTake()) ProcessMessages();
  return true;
}

}  // namespace platform
