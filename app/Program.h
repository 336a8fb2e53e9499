#pragma once
// The program's entry, shared by every backend's main() or WinMain().
int ProgramMain();
