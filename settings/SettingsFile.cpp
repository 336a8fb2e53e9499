#include "settings/SettingsFile.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "engine/CatActor.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* Section = "Settings";

fs::path PathFromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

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
fs::path ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
    // A relative HOME would put the settings under whatever folder the program started in.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".config";
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0')
        return fs::path(pw->pw_dir) / ".config";
    return {};
}
#endif

}  // namespace

fs::path SettingsPath()
{
    const std::string exe = ParamStr(0);
#ifdef _WIN32
    return PathFromUtf8(ChangeFileExt(exe, ".ini"));
#else
    std::string name = PathFromUtf8(exe).filename().string();
    if (name.empty()) name = "miaulet";
    const fs::path home = ConfigHome();
    // Without any home directory the only place left is beside the executable.
    if (home.empty()) return PathFromUtf8(ChangeFileExt(exe, ".ini"));
    return home / "miaulet" / ChangeFileExt(name, ".ini");
#endif
}

void LoadSettings(CatActor& cat, const fs::path& path)
{
    TIniFile ini(path);
    const int speed = ini.ReadInteger(Section, "Speed", 16);
    const int scale = ini.ReadInteger(Section, "Scale", 2);
    const int color = ini.ReadInteger(Section, "Color", 0);
    cat.speed = static_cast<double>(speed);
    cat.setScale(scale);
    cat.setColor(static_cast<TColor>(color));
}

void SaveSettings(const CatActor& cat, const fs::path& path)
{
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw SaveError(path, ec.message());
    }
    TIniFile ini(path);
    ini.WriteInteger(Section, "Speed", SpeedAsInteger(cat.speed));
    ini.WriteInteger(Section, "Scale", cat.scale);
    ini.WriteInteger(Section, "Color", cat.color);
    ini.UpdateFile();
}
