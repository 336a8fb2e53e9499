// The file calls on POSIX systems.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void Fail(int code)
{
    const FileFault fault = code == EACCES || code == EPERM ? FileFault::Denied : FileFault::Other;
    throw FileError(std::system_category().message(code), fault);
}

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

// A directory or anything else that is not a regular file, or a file too large to be settings.
void CheckReadable(const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) FailNotRegular();
    if (static_cast<std::uintmax_t>(st.st_size) > MaxFileBytes) FailTooLarge();
}

// A file system that cannot flush a file or folder to disk says so; that is not
// a failure of the save.
bool Unsupported(int code) { return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder to open for a path's last name: "." for a bare name.
std::string FolderToOpen(const std::string& path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

std::string ReadLink(const std::string& link, std::size_t sizeHint)
{
    std::string text(sizeHint + 1 > 64 ? sizeHint + 1 : 64, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) Fail(errno);
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Whether the folder's group is the user's alone: the user's own group (as
// systems that give each user a group of their own make it) with no one else
// among its members.
bool UsersOwnGroup(gid_t gid, uid_t user)
{
    const passwd* pw = ::getpwuid(user);
    if (pw == nullptr || pw->pw_gid != gid || pw->pw_name == nullptr) return false;
    const std::string name = pw->pw_name;
    const group* gr = ::getgrgid(gid);
    if (gr == nullptr) return false;
    for (char** member = gr->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (name != *member) return false;
    return true;
}

// Whether someone other than the user (and root) may put a name into the folder
// or take one out, as a save there relies on no one doing: a folder owned by
// another user, or one that its group or everyone may write. With the sticky bit
// (as /tmp has) no one but the owner of a name may remove or rename it.
bool OthersMayWrite(const struct stat& folder, uid_t user)
{
    if (folder.st_uid != user && folder.st_uid != 0) return true;
    if (folder.st_mode & S_ISVTX) return false;
    if (folder.st_mode & S_IWOTH) return true;
    return (folder.st_mode & S_IWGRP) && !UsersOwnGroup(folder.st_gid, user);
}

// The folder that holds a path's last name, as a save would meet it.
void CheckFolderOf(const std::string& path, uid_t user)
{
    const std::string folder = FolderToOpen(path);
    struct stat st {};
    // A folder that is not there is reported by the save itself.
    if (::stat(folder.c_str(), &st) != 0) return;
    if (OthersMayWrite(st, user)) throw FileError("it lies in " + folder + ", a folder that other users may write");
}

// Where a chain of symbolic links ends: the path itself when it is no link, and
// the path the last link names when that is missing. A save is refused where
// another user could have chosen that place: a link made by another user (but
// root), or a link or the file in a folder that others may write.
std::string FinalTarget(std::string path)
{
    constexpr int MaxLinks = 40;  // as the kernel follows them
    const uid_t user = ::geteuid();
    for (int hops = 0;; ++hops) {
        CheckFolderOf(path, user);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == MaxLinks) Fail(ELOOP);
        if (st.st_uid != user && st.st_uid != 0)
            throw FileError(hops == 0 ? "it is a link that another user made"
                                      : "it leads through " + path + ", a link that another user made");
        const std::string named = ReadLink(path, static_cast<std::size_t>(st.st_size));
        if (named.empty()) Fail(ENOENT);
        path = named.front() == '/' ? named : FolderToOpen(path) + "/" + named;
    }
}

// Temporary files are named "<file name>.~<process>-<number>.tmp", the file
// name cut short where the whole would pass the file system's limit on a name.
// The same stem finds the ones an interrupted save left.
constexpr std::size_t TempSuffixMax = 10 + 1 + 10 + 4;  // process, '-', number, ".tmp"

std::string TempStem(const std::string& name, long nameMax)
{
    const std::size_t room = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
    std::size_t keep = room > TempSuffixMax + 3 ? room - TempSuffixMax - 2 : 1;
    if (name.size() > keep) {
        // Never half a UTF-8 character.
        while (keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
    } else {
        keep = name.size();
    }
    return name.substr(0, keep) + ".~";
}

bool AllDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsTempName(std::string_view name, std::string_view stem)
{
    if (!name.starts_with(stem) || !name.ends_with(".tmp")) return false;
    const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - 4);
    const std::size_t dash = middle.find('-');
    return dash != std::string_view::npos && AllDigits(middle.substr(0, dash)) && AllDigits(middle.substr(dash + 1));
}

// A save holds a lock on its temporary file from the moment it made it until it
// is renamed or removed; the lock goes with the process. A file of ours that no
// one holds is what a killed save left.
void RemoveLeftover(int dirFd, const char* name)
{
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    // Still the file that was locked, not one made since under the same name.
    struct stat now {};
    if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, now)) return;
    (void)::unlinkat(dirFd, name, 0);
}

void RemoveLeftovers(int dirFd, const std::string& stem)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), &::closedir);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get()))
        if (IsTempName(entry->d_name, stem)) RemoveLeftover(dirFd, entry->d_name);
}

}  // namespace

SystemPath PathFromUtf8(std::string_view utf8) { return SystemPath(utf8); }

std::string PathToUtf8(const SystemPath& path) { return path; }

SystemPath FolderOf(const SystemPath& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

SystemPath NameOf(const SystemPath& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadFileContents(const SystemPath& file)
{
    // A look before opening: opening a pipe may wait for a writer, and opening a
    // device may do what the device does on open.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // ENOTDIR: some parent is a file; the file cannot be there either.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        Fail(errno);
    }
    CheckReadable(st);
    // Whatever took its place since cannot make the open wait either.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        Fail(errno);
    }
    if (::fstat(fd.get(), &st) != 0) Fail(errno);
    CheckReadable(st);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        // It may have grown since.
        if (bytes.size() + static_cast<std::size_t>(got) > MaxFileBytes) FailTooLarge();
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

void ReplaceFileContents(const SystemPath& file, std::string_view bytes)
{
    const std::string target = FinalTarget(file);
    const std::string name = NameOf(target);
    Fd dirFd(::open(FolderToOpen(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) Fail(errno);

    struct stat old {};
    const bool exists = ::fstatat(dirFd.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) Fail(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode)) Fail(EISDIR);
        if (!S_ISREG(old.st_mode)) FailNotRegular();
        // Whatever it is, it is not settings, and was not read.
        if (static_cast<std::uintmax_t>(old.st_size) > MaxFileBytes) FailTooLarge();
        // Read-only for everyone, root included, as Windows treats its read-only attribute.
        if ((old.st_mode & 0222) == 0) FailReadOnly();
        if (::faccessat(dirFd.get(), name.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
    }

    const std::string stem = TempStem(name, ::fpathconf(dirFd.get(), _PC_NAME_MAX));
    RemoveLeftovers(dirFd.get(), stem);

    static std::atomic<unsigned> counter = 0;
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = stem + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        // Private until it has the old file's permissions.
        fd.reset(::openat(dirFd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            Fail(errno);
        }
        // A save that removes leftovers may have taken it for one: then it is theirs to remove.
        struct stat made {};
        struct stat named {};
        const bool locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (!locked || ::fstat(fd.get(), &made) != 0 ||
            ::fstatat(dirFd.get(), temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(made, named))
            fd.reset(-1);
    }
    if (fd.get() < 0) Fail(EEXIST);

    auto fail = [&](int e) {
        fd.close();
        ::unlinkat(dirFd.get(), temp.c_str(), 0);
        Fail(e);
    };
    if (exists) {
        // The owner first: a change of owner may clear the set-id bits that the mode then restores.
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0) fail(errno);
        if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
            if (::fchown(fd.get(), made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1),
                         made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1)) != 0)
                fail(errno);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) fail(errno);
    }
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd.get()) != 0 && !Unsupported(errno)) fail(errno);
    // Renamed while still locked, so that no one takes it for a leftover.
    if (::renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) != 0) fail(errno);
    if (!fd.close()) Fail(errno);
    // Makes the rename itself durable.
    if (::fsync(dirFd.get()) != 0 && !Unsupported(errno)) Fail(errno);
}

void CreateFolders(const SystemPath& folder)
{
    if (folder.empty()) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        Fail(ENOTDIR);
    }
    const SystemPath parent = FolderOf(folder);
    if (parent != folder) CreateFolders(parent);
    // Never one that others may write, whatever the umask: a save would refuse it.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) Fail(errno);
}

std::string ExecutablePath()
{
    std::string exe;
    try {
        exe = ReadLink("/proc/self/exe", 256);
    } catch (const FileError&) {
        return "";
    }
    // An executable replaced while running (a package upgrade) reads as
    // "<path> (deleted)"; its settings are still those of <path>.
    constexpr std::string_view deleted = " (deleted)";
    struct stat st {};
    if (exe.size() > deleted.size() && exe.ends_with(deleted) && ::stat(exe.c_str(), &st) != 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}
