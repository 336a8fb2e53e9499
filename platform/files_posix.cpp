// The file calls on POSIX systems.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(int code) { throw FileError(std::system_category().message(code)); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool close()
    {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> ReadFileContents(const fs::path& file)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR: some parent is a file; the file cannot be there either.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        Fail(errno);
    }
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

void ReplaceFileContents(const fs::path& target, std::string_view bytes)
{
    static unsigned counter = 0;
    fs::path temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = target;
        temp += ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST) Fail(errno);
    }
    if (fd.get() < 0) Fail(EEXIST);

    auto fail = [&](int e) {
        fd.close();
        ::unlink(temp.c_str());
        Fail(e);
    };
    // The replacement keeps the old file's permissions (a user may have made it private).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd.get(), old.st_mode & 07777);
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    if (!fd.close()) fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) (void)::fsync(dirFd.get());
}

std::string ExecutablePath()
{
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return "";
    // An executable replaced while running (a package upgrade) reads as
    // "<path> (deleted)"; its settings are still those of <path>.
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted) && !fs::exists(exe, ec))
        exe.resize(exe.size() - deleted.size());
    return exe;
}
