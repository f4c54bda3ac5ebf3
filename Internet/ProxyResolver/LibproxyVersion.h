// What differs between the libproxy versions the resolver is built with:
// 0.4 (Libproxy04.cpp, Debian 12) and 0.5 on (Libproxy05.cpp, Debian 13).
// CMake picks the file by the installed version.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "DesktopSettings.h"

// A variable of the environment: set to value, or unset when it is nullptr.
using EnvironmentChange = std::pair<const char*, const char*>;

// What libproxy must find in the environment while a factory is made, for
// that factory to read source's settings alone (Gnome, Kde or Environment).
std::vector<EnvironmentChange> LibproxyEnvironmentFor(SettingsSource source);

// The kioslaverc files that libproxy's KDE reader reads, those read last
// overriding those before.
std::vector<std::filesystem::path> KioslavercFiles();

// Whether libproxy's KDE reader reads them only when its factory is made
// (it follows changes through a GLib main loop, which the resolver does not
// run), rather than for each lookup.
bool LibproxyReadsKioslavercOnce();
