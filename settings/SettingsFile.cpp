/*
 * Carries the cat's speed, zoom and colour between the actor and an ini file. The path overloads
 * do the reading and writing; the SettingsFiles overloads pick the path and, for saves, try again
 * when the place changes. Loading reports an unreadable file as a returned line, while a failed
 * save throws.
 */
#include "settings/SettingsFile.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "engine/CatActor.h"
#include "platform/inifiles.h"

namespace {

constexpr const char* Section = "Settings";

// Truncation toward zero; a speed no int can hold saturates instead of being
// undefined, and NaN (never set by the program) is written as 0.
int SpeedAsInteger(double speed)
{
    // Tested first: NaN fails both comparisons below and would reach the cast, which is undefined
    // for it.
    if (std::isnan(speed)) return 0;
    if (speed >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (speed <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(speed);
}

}  // namespace

std::optional<std::string> LoadSettings(CatActor& cat, const SystemPath& path, ShellOptions* options)
{
    TIniFile ini(path);
    const int speed = ini.ReadInteger(Section, "Speed", 16);
    const int scale = ini.ReadInteger(Section, "Scale", 2);
    const int color = ini.ReadInteger(Section, "Color", 0);
    // Compared exactly: HideOverFullScreen=2 or Screens=all leaves its option off.
    const ShellOptions read{ini.ReadInteger(Section, "HideOverFullScreen", 0) == 1,
                            ini.ReadString(Section, "Screens", "") == "All"};
    cat.speed = static_cast<double>(speed);
    cat.setScale(scale);
    cat.setColor(static_cast<TColor>(color));
    if (options) *options = read;
    if (const std::optional<std::string> why = ini.Unreadable())
        return "Cannot read settings from " + PathToUtf8(path) + ": " + *why + "; the defaults are used";
    return std::nullopt;
}

void SaveSettings(const CatActor& cat, const SystemPath& path)
{
    try {
        CreateFolders(FolderOf(path));
    } catch (const FileError& e) {
        // Rethrown as SaveError with the fault kept, so the retry loop below also catches a folder
        // failure and decides by its fault.
        throw SaveError(path, e.what(), e.Fault());
    }
    TIniFile ini(path);
    ini.WriteInteger(Section, "Speed", SpeedAsInteger(cat.speed));
    ini.WriteInteger(Section, "Scale", cat.scale);
    ini.WriteInteger(Section, "Color", cat.color);
    ini.UpdateFile();
}

std::optional<std::string> LoadSettings(CatActor& cat, const SettingsFiles& files, ShellOptions* options)
{
    return LoadSettings(cat, files.ReadPath(), options);
}

void SaveSettings(const CatActor& cat, SettingsFiles& files)
{
    for (;;) {
        try {
            // SavePath() is asked again on each pass, since MoveAfterFailedSave may have changed
            // it.
            SaveSettings(cat, files.SavePath());
            return;
        } catch (const SaveError& e) {
            if (!files.MoveAfterFailedSave(e.Fault)) throw;
        }
    }
}
