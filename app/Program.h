#pragma once
// The program's entry, shared by every backend's main() or WinMain().
#include "platform/forms.h"

// verb: what the command line asked for (Windows passes none). Beside a
// running Miaulet it is handed over; alone, Quit starts nothing and Settings
// or About open once the cat shows.
int ProgramMain(StartVerb verb = StartVerb::None);
