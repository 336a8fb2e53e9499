/*
 * Lets tests started as root run programs as an unprivileged user, by changing the command line
 * and handing over the files it needs. Unless Needed() holds, commands and paths come back as
 * given and no ownership changes.
 */
#include "tests/support/Unprivileged.h"

#include <unistd.h>

#include <stdexcept>

namespace unprivileged {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

void Own(const std::filesystem::path& path)
{
    // lchown changes a symbolic link itself, not the file it points to.
    if (::lchown(path.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

}  // namespace

bool Needed() { return ::geteuid() == 0; }

std::vector<std::string> As(const std::vector<std::string>& argv)
{
    if (!Needed()) return argv;
    // The final "--" ends setpriv's own options, so dashes in argv reach the program.
    std::vector<std::string> run = {"setpriv",
                                    "--reuid=" + std::to_string(kNobody),
                                    "--regid=" + std::to_string(kNogroup),
                                    "--clear-groups",
                                    "--inh-caps=-all",
                                    "--bounding-set=-all",
                                    "--"};
    run.insert(run.end(), argv.begin(), argv.end());
    return run;
}

void Give(const std::filesystem::path& path)
{
    if (!Needed()) return;
    Own(path);
    // symlink_status does not follow links, so a link to a directory is handed over but its target
    // is not walked.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        Own(entry.path());
}

std::filesystem::path Runnable(const std::filesystem::path& exe, const std::filesystem::path& dir)
{
    if (!Needed()) return exe;
    const std::filesystem::path copy = dir / exe.filename();
    std::filesystem::copy_file(exe, copy, std::filesystem::copy_options::overwrite_existing);
    using std::filesystem::perms;
    // Sets mode 755 whatever the source file had.
    std::filesystem::permissions(copy, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                           perms::others_exec);
    Own(copy);
    return copy;
}

}  // namespace unprivileged
