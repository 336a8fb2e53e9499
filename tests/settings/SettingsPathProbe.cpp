// Prints what the running executable sees as its own path and its settings
// file, one a line. With --unlink-self it first deletes its own executable, as a
// package upgrade does under a running program.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/sysutils.h"
#include "settings/SettingsFile.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--unlink-self") std::filesystem::remove(argv[0]);
    std::printf("%s\n%s\n", ParamStr(0).c_str(), SettingsPath().c_str());
    return 0;
}
