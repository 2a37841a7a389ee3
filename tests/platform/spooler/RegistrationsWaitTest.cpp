// The watcher's side of a registration: its wait, and how a stop flag ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/WaitableFlag.h"
#include "platform/spooler/cups/Registrations.h"

namespace spooler::cups {
namespace {

Notification Added(int32_t id) { return Notification{kChangeAddJob, {JobNumber(id, kJobTotalPages, 1)}}; }

TEST(RegistrationsWaitTest, StopFlagEndsTheWaitAsATimeOutOnceNothingIsPending) {
  Registrations registrations;
  platform::TWaitableFlag stop;
  const ChangeHandle alpha = registrations.Add("alpha", kChangeAll);

  // Raised while the wait blocks without a time limit.
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  EXPECT_EQ(registrations.Wait(alpha, kWaitForever, &stop), WaitResult::Timeout);
  raiser.join();

  // Raised before the wait: seen at once. A pending notification still comes first.
  registrations.Deliver({"alpha", Added(1)});
  EXPECT_EQ(registrations.Wait(alpha, kWaitForever, &stop), WaitResult::Signalled);
  std::optional<Notification> next;
  ASSERT_TRUE(registrations.Take(alpha, next));
  EXPECT_EQ(registrations.Wait(alpha, kWaitForever, &stop), WaitResult::Timeout);

  // Another registration's flag is not this one's.
  const ChangeHandle beta = registrations.Add("beta", kChangeAll);
  platform::TWaitableFlag lowered;
  EXPECT_EQ(registrations.Wait(beta, 20, &lowered), WaitResult::Timeout);
}

TEST(RegistrationsWaitTest, ClosingTheRegistrationEndsAWaitWithoutLimit) {
  Registrations registrations;
  platform::TWaitableFlag stop;
  const ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    registrations.Remove(alpha);
  });
  EXPECT_EQ(registrations.Wait(alpha, kWaitForever, &stop), WaitResult::Failed);
  closer.join();
}

}  // namespace
}  // namespace spooler::cups
