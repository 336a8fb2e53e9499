#pragma once
// Waiting for something another process does, with a deadline.
#include <chrono>
#include <functional>

// Polls cond until it holds or timeout passes; true when it held. The condition
// is tried once more at the deadline, so a slow poll never loses a late success.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// Does action until cond holds: once, and again each time a wait for cond
// passes without it, until timeout. The first wait is patience long and each
// later one twice the one before (up to four times patience): a loaded machine
// is slow, and a repeated action must not come before the last one had its
// chance. Nothing is done while cond already holds; true once it held.
bool RepeatUntil(const std::function<void()>& action, const std::function<bool()>& cond,
                 std::chrono::milliseconds timeout, std::chrono::milliseconds patience = std::chrono::seconds(1));
