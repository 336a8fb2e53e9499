#pragma once
// A child process for tests that run programs: its environment, its output and
// its exit code.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A child process (found through PATH) with the parent's environment plus the
// given changes (nullopt removes a variable). Its stdout and stderr go to
// in-memory files that can be read at any time; its stdin is /dev/null. It is
// killed when the parent dies, and by the destructor.
class Process {
public:
    using Env = std::map<std::string, std::optional<std::string>>;
    // Where the child's stderr goes: to an in-memory file, or to a pipe that
    // no one reads (its reading end closed before the child starts), where
    // every write fails with EPIPE and raises SIGPIPE.
    enum class ErrTo { Memory, ClosedPipe };
    explicit Process(const std::vector<std::string>& argv, const Env& env = {}, ErrTo errTo = ErrTo::Memory);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit code (128 + signal number when a signal ended it), or nullopt
    // when it still runs at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Signal(int sig);
    std::string Stdout() const;
    std::string Stderr() const;  // empty for ErrTo::ClosedPipe

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::optional<int> status_;
};
