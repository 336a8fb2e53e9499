#pragma once
// Waiting for something another process does, with a deadline.
#include <chrono>
#include <functional>

// Polls cond until it holds or timeout passes; true when it held. The condition
// is tried once more at the deadline, so a slow poll never loses a late success.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));
