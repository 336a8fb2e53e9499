#include "tests/support/Unprivileged.h"

#include <unistd.h>

#include <stdexcept>

namespace unprivileged {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

void Own(const std::filesystem::path& path)
{
    if (::lchown(path.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

}  // namespace

bool Needed() { return ::geteuid() == 0; }

std::vector<std::string> As(const std::vector<std::string>& argv)
{
    if (!Needed()) return argv;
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
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        Own(entry.path());
}

}  // namespace unprivileged
