/*
 * Runs a program in a forked child whose output lands in in-memory files. The constructor prepares
 * the environment and descriptors before the fork, so the child only has to connect them and exec.
 * Running() reaps the child and stores its exit code in status_, and waiting, signalling and
 * destruction all go through it.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The child side of a fork: never returns.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, char** envp)
{
    // A test that crashes must not leave servers and programs behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The child meets signals as a program started from a desktop does,
    // whatever the test runner ignores or blocks (both outlive exec).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
        signal(sig, SIG_DFL);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvpe(args[0], args.data(), envp);
    // Reached only when exec fails; 127 is the shell's code for a command not found. _exit skips
    // the exit handlers and stream buffers copied from the parent.
    _exit(127);
}

std::string ReadAll(int fd)
{
    std::string s;
    if (fd < 0) return s;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        // The child shares this descriptor's file offset, so a plain read would move the place
        // where it writes next. pread leaves the offset alone.
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return s;
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Env& env, ErrTo errTo)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        // Only the first equals sign splits, so A=b=c gives the name A and the value b=c.
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    std::vector<std::string> flat;
    for (const auto& [k, v] : vars)
        flat.push_back(k + "=" + v);
    // Pointers are taken once flat is complete, since a growing vector could move its strings.
    std::vector<char*> envp;
    for (auto& s : flat)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // The close-on-exec flag does not pass to the copies dup2 makes, so the program keeps only
    // descriptors 0 to 2.
    outFd_ = memfd_create("stdout", MFD_CLOEXEC);
    if (outFd_ < 0) Fail("memfd_create");
    // The child's stderr; the parent keeps errFd_ only for an in-memory file.
    int childErr = -1;
    if (errTo == ErrTo::ClosedPipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
        close(fds[0]);
        childErr = fds[1];
    } else {
        errFd_ = memfd_create("stderr", MFD_CLOEXEC);
        if (errFd_ < 0) Fail("memfd_create");
        childErr = errFd_;
    }
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outFd_, 1);
        dup2(childErr, 2);
        ExecChild(argv, envp.data());
    }
    // Closes the parent's copy of the pipe's writing end; an in-memory file stays open for
    // Stderr().
    if (childErr != errFd_) close(childErr);
}

Process::~Process()
{
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5s);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool Process::Running()
{
    // A reaped child's number may be reused, so it is neither waited for nor signalled again.
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = ExitCodeOf(st);
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    WaitFor([&] { return !Running(); }, timeout, 5ms);
    return status_;
}

void Process::Signal(int sig)
{
    if (Running()) kill(pid_, sig);
}

std::string Process::Stdout() const { return ReadAll(outFd_); }
std::string Process::Stderr() const { return ReadAll(errFd_); }
