#pragma once
// Programs that will not run as root (Wayland compositors, and a session of
// their own around them) run as the unprivileged user "nobody" when the tests
// run as root, as CI does, and as the tests' own user otherwise.
#include <filesystem>
#include <string>
#include <vector>

namespace unprivileged {

// Whether the tests run as root, so that such programs need another user.
bool Needed();
// argv, to be run as that user: with every privilege and capability dropped.
std::vector<std::string> As(const std::vector<std::string>& argv);
// Hands path and everything under it to that user, so that the programs may
// write there (their runtime folder, their home). Nothing to do when not root.
void Give(const std::filesystem::path& path);
// An executable that user can start, and read (a compositor may check a
// client's binary): exe itself when the tests' user runs it; otherwise a copy
// of it in dir, which must be that user's to enter, since exe may lie where
// it cannot (a build under root's home).
std::filesystem::path Runnable(const std::filesystem::path& exe, const std::filesystem::path& dir);

}  // namespace unprivileged
