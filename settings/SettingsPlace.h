#pragma once
// Where the settings file is kept. On Windows the file lies beside the
// executable whenever that folder can hold it, and otherwise in the user's
// roaming application data; elsewhere in the user's configuration folder.
#include <optional>
#include <string>

#include "platform/files.h"

// Where the running program's settings file is named after it. On Windows:
// beside the executable, with its base name and ".ini". Elsewhere the
// executable's folder is not the user's to write, so:
// $XDG_CONFIG_HOME/miaulet/<base name>.ini (default $HOME/.config/miaulet/, then
// the account's home directory; a variable that is not an absolute path counts
// as unset).
SystemPath SettingsPath();

enum class SettingsPlace {
    BesideProgram,  // the path of SettingsPath()
    PerUser,        // %APPDATA%\Miaulet\<base name>.ini
};

// What the system tells at start.
struct SettingsFacts {
    bool besideExists = false;
    // The executable's folder can hold the file: a new file can be made there,
    // and one that is there does not refuse writing.
    bool besideWritable = true;
    bool perUserExists = false;
    // The system names a per-user folder at all.
    bool perUserKnown = false;
};

struct SettingsChoice {
    SettingsPlace readFrom;
    SettingsPlace saveTo;
    friend bool operator==(const SettingsChoice&, const SettingsChoice&) = default;
};

// Beside the executable while its folder can hold the file: a file there is
// read, or else one in the per-user place, and saves go beside the executable.
// Where the folder cannot hold it, the per-user file is read (a file beside the
// executable only while there is none), and saves go to the per-user place.
// Where nothing is to be read, the place saves go to reads as the defaults.
SettingsChoice ChooseSettingsPlace(const SettingsFacts& facts);

// Where the next save goes after one to `place` failed with `fault`: the
// per-user place once writing beside the executable is refused; nothing (the
// failure is reported) for any other failure.
std::optional<SettingsPlace> PlaceAfterFailedSave(SettingsPlace place, FileFault fault, bool perUserKnown);

// The settings file of one run: the two places, which one was read at start,
// and where saves go, which may change once during the run.
class SettingsFiles {
public:
    SettingsFiles(SystemPath beside, SystemPath perUser, const SettingsFacts& facts);

    const SystemPath& ReadPath() const { return PathOf(choice_.readFrom); }
    const SystemPath& SavePath() const { return PathOf(choice_.saveTo); }
    // A save to SavePath() failed: true when the next one goes elsewhere.
    bool MoveAfterFailedSave(FileFault fault);

private:
    const SystemPath& PathOf(SettingsPlace place) const { return place == SettingsPlace::PerUser ? perUser_ : beside_; }
    SystemPath beside_, perUser_;
    bool perUserKnown_;
    SettingsChoice choice_;
};

// The settings files of an executable at `exe` (UTF-8), from what the system
// tells now. Elsewhere than on Windows only the one path of SettingsPath() for it.
SettingsFiles SettingsFilesFor(const std::string& exe);
// Those of the running program.
SettingsFiles SettingsFilesOfThisRun();
