#include "settings/SettingsFile.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/CatActor.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* Section = "Settings";

// Truncation toward zero; a speed no int can hold saturates instead of being
// undefined, and NaN (never set by the program) is written as 0.
int SpeedAsInteger(double speed)
{
    if (std::isnan(speed)) return 0;
    if (speed >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (speed <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(speed);
}

#ifndef _WIN32
// The folder for configuration files; "" when there is no home directory at all.
std::string ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    // A relative HOME would put the settings under whatever folder the program started in.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0')
        return std::string(pw->pw_dir) + "/.config";
    return "";
}
#endif

}  // namespace

SystemPath SettingsPath()
{
    const std::string exe = ParamStr(0);
#ifdef _WIN32
    return PathFromUtf8(ChangeFileExt(exe, ".ini"));
#else
    std::string name = NameOf(exe);
    if (name.empty()) name = "miaulet";
    std::string home = ConfigHome();
    // Without any home directory the only place left is beside the executable.
    if (home.empty()) return ChangeFileExt(exe, ".ini");
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/miaulet/" + ChangeFileExt(name, ".ini");
#endif
}

void LoadSettings(CatActor& cat, const SystemPath& path)
{
    TIniFile ini(path);
    const int speed = ini.ReadInteger(Section, "Speed", 16);
    const int scale = ini.ReadInteger(Section, "Scale", 2);
    const int color = ini.ReadInteger(Section, "Color", 0);
    cat.speed = static_cast<double>(speed);
    cat.setScale(scale);
    cat.setColor(static_cast<TColor>(color));
}

void SaveSettings(const CatActor& cat, const SystemPath& path)
{
    try {
        CreateFolders(FolderOf(path));
    } catch (const FileError& e) {
        throw SaveError(path, e.what());
    }
    TIniFile ini(path);
    ini.WriteInteger(Section, "Speed", SpeedAsInteger(cat.speed));
    ini.WriteInteger(Section, "Scale", cat.scale);
    ini.WriteInteger(Section, "Color", cat.color);
    ini.UpdateFile();
}
