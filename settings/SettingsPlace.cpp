/*
 * Works out where the settings file is read and where it is saved. SettingsFilesFor gathers the
 * facts from the system, ChooseSettingsPlace decides from those alone, and SettingsFiles keeps the
 * result for the run. Only the save place can change later, when writing beside the program is
 * denied.
 */
#include "settings/SettingsPlace.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/sysutils.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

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

SystemPath SettingsPathFor(const std::string& exe)
{
#ifdef _WIN32
    return PathFromUtf8(ChangeFileExt(exe, ".ini"));
#else
    std::string name = NameOf(exe);
    if (name.empty()) name = "miaulet";
    std::string home = ConfigHome();
    // Without any home directory the only place left is beside the executable.
    if (home.empty()) return ChangeFileExt(exe, ".ini");
    // A trailing slash would double: "/home/u/.config/" and "cat" give
    // "/home/u/.config/miaulet/cat.ini". The size test keeps a bare "/".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/miaulet/" + ChangeFileExt(name, ".ini");
#endif
}

}  // namespace

SystemPath SettingsPath() { return SettingsPathFor(ParamStr(0)); }

SettingsChoice ChooseSettingsPlace(const SettingsFacts& facts)
{
    using enum SettingsPlace;
    if (!facts.perUserKnown) return {BesideProgram, BesideProgram};
    // A lone per-user file is read but saved beside the program, where the next run finds the
    // newer copy first.
    if (facts.besideWritable)
        return {facts.besideExists || !facts.perUserExists ? BesideProgram : PerUser, BesideProgram};
    // The reverse: a lone file beside the program is read until a save has made the per-user one.
    return {facts.besideExists && !facts.perUserExists ? BesideProgram : PerUser, PerUser};
}

std::optional<SettingsPlace> PlaceAfterFailedSave(SettingsPlace place, FileFault fault, bool perUserKnown)
{
    // PerUser leads nowhere else, which is what ends the retry loop in SaveSettings.
    if (place == SettingsPlace::BesideProgram && fault == FileFault::Denied && perUserKnown)
        return SettingsPlace::PerUser;
    return std::nullopt;
}

SettingsFiles::SettingsFiles(SystemPath beside, SystemPath perUser, const SettingsFacts& facts)
    : beside_(std::move(beside)),
      perUser_(std::move(perUser)),
      perUserKnown_(facts.perUserKnown),
      choice_(ChooseSettingsPlace(facts))
{}

bool SettingsFiles::MoveAfterFailedSave(FileFault fault)
{
    const std::optional<SettingsPlace> next = PlaceAfterFailedSave(choice_.saveTo, fault, perUserKnown_);
    if (!next) return false;
    choice_.saveTo = *next;
    return true;
}

SettingsFiles SettingsFilesFor(const std::string& exe)
{
    const SystemPath beside = SettingsPathFor(exe);
#ifdef _WIN32
    SettingsFacts facts;
    SystemPath perUser;
    if (const SystemPath roaming = RoamingAppDataFolder(); !roaming.empty())
        perUser = roaming + L"\\Miaulet\\" + NameOf(beside);
    facts.perUserKnown = !perUser.empty();
    facts.besideExists = Exists(beside);
    facts.besideWritable = FolderTakesNewFiles(FolderOf(beside)) && !WriteRefused(beside);
    // perUserKnown is tested first so that an empty path is not looked up.
    facts.perUserExists = facts.perUserKnown && Exists(perUser);
    return SettingsFiles(beside, perUser, facts);
#else
    // With perUserKnown false in the default facts, reading and saving both use this one path, and
    // a denied save is not retried.
    return SettingsFiles(beside, SystemPath(), SettingsFacts{});
#endif
}

SettingsFiles SettingsFilesOfThisRun() { return SettingsFilesFor(ParamStr(0)); }
