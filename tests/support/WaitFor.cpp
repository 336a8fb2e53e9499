/*
 * Measures on the steady clock, so setting the system time moves no deadline, and RepeatUntil
 * spends each pause between actions inside WaitFor.
 */
#include "tests/support/WaitFor.h"

#include <algorithm>
#include <thread>

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout, std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(interval);
    }
    return cond();
}

bool RepeatUntil(const std::function<void()>& action, const std::function<bool()>& cond,
                 std::chrono::milliseconds timeout, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto wait = patience;
    while (!cond()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        action();
        if (WaitFor(cond, std::min(wait, left))) return true;
        // With a patience of 1 s the waits are 1, 2, 4, 4 s and so on, the last cut to the time
        // left.
        wait = std::min(wait * 2, patience * 4);
    }
    return true;
}
