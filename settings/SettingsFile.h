#pragma once
// The settings file: the cat's speed, zoom and colour between runs.
#include <optional>
#include <string>

#include "platform/files.h"
#include "settings/SettingsPlace.h"

class CatActor;

// What the file asks of the desktop shell beyond the cat. Read at start with
// the cat's values and never written: each is off unless its key says so
// (HideOverFullScreen=1, Screens=All); any other value is the default.
struct ShellOptions {
    bool HideOverFullScreen = false;  // the cat steps aside while a full-screen program is in front of it
    bool AllScreens = false;          // the cat roams every monitor, not only the primary one
    bool operator==(const ShellOptions&) const = default;
};

// Reads Speed, Scale and Color from section "Settings" (defaults 16, 2, 0) and
// applies them to the cat in the order speed, zoom, colour, and the shell's
// options from the same section to options, when given. A file that is
// there but cannot be read (not a regular file, larger than 1 MiB, refused)
// gives the defaults: returned is then a line that says why, naming the file.
std::optional<std::string> LoadSettings(CatActor& cat, const SystemPath& path, ShellOptions* options = nullptr);
// Writes the three values; all of them or none (throws Exception on failure).
// Makes the file's folder when it is missing.
void SaveSettings(const CatActor& cat, const SystemPath& path);

// The same for one run's settings files: read from where the run reads, and
// saved where it saves; a save that is refused beside the executable goes to
// the per-user place, and so does every later one of the run.
std::optional<std::string> LoadSettings(CatActor& cat, const SettingsFiles& files, ShellOptions* options = nullptr);
void SaveSettings(const CatActor& cat, SettingsFiles& files);
