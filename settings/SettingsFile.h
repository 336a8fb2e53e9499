#pragma once
// The settings file: the cat's speed, zoom and colour between runs.
#include "platform/files.h"

class CatActor;

// Where the running program keeps its settings. On Windows: beside the
// executable, with its base name and ".ini". Elsewhere the executable's folder
// is not the user's to write, so: $XDG_CONFIG_HOME/miaulet/<base name>.ini
// (default $HOME/.config/miaulet/, then the account's home directory; a
// variable that is not an absolute path counts as unset).
SystemPath SettingsPath();

// Reads Speed, Scale and Color from section "Settings" (defaults 16, 2, 0) and
// applies them to the cat in the order speed, zoom, colour.
void LoadSettings(CatActor& cat, const SystemPath& path);
// Writes the three values; all of them or none (throws Exception on failure).
// Makes the file's folder when it is missing.
void SaveSettings(const CatActor& cat, const SystemPath& path);
