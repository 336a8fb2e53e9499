#pragma once
// The settings file: the cat's speed, zoom and colour between runs.
#include <optional>
#include <string>

#include "platform/files.h"
#include "settings/SettingsPlace.h"

class CatActor;

// Reads Speed, Scale and Color from section "Settings" (defaults 16, 2, 0) and
// applies them to the cat in the order speed, zoom, colour. A file that is
// there but cannot be read (not a regular file, larger than 1 MiB, refused)
// gives the defaults: returned is then a line that says why, naming the file.
std::optional<std::string> LoadSettings(CatActor& cat, const SystemPath& path);
// Writes the three values; all of them or none (throws Exception on failure).
// Makes the file's folder when it is missing.
void SaveSettings(const CatActor& cat, const SystemPath& path);

// The same for one run's settings files: read from where the run reads, and
// saved where it saves; a save that is refused beside the executable goes to
// the per-user place, and so does every later one of the run.
std::optional<std::string> LoadSettings(CatActor& cat, const SettingsFiles& files);
void SaveSettings(const CatActor& cat, SettingsFiles& files);
