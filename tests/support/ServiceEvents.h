#pragma once
#include <chrono>
#include <functional>

// Services the main thread's events until the condition holds, testing it every step;
// false when the time-out passed first.
bool ServiceEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        std::chrono::milliseconds step = std::chrono::milliseconds(1));
