// Where the run's log goes: beside the installer's own log when the
// arguments ask msiexec for one, else in the temporary folder under the
// setup's name and the time. The names here are made; the file is made by
// the launcher's report (run_report.cpp).
#pragma once

#include <cstdint>

// True for msiexec's log switch: "/l" or "-l" with any of its modifier
// letters (i w e a r u c m o p v x + ! *), such as /l*v or /L*vx, or "/log";
// letters in any case, over the whole argument.
bool IsInstallerLogSwitch(const char16_t* argument);

// The path that follows the first log switch among arguments 1 to
// count-1, or null when there is none or no argument follows it.
const char16_t* FindInstallerLogPath(char16_t* const* arguments, int32_t count);

// The name beside the installer's log: "dir\install.log" gives
// "dir\install.setup.log" ("dir\install" gives "dir\install.setup.log"),
// and attempt 2 and later "dir\install.setup_2.log". False when it does not
// fit `size` units.
bool NameLogBeside(const char16_t* installerLog, uint32_t attempt, char16_t* out, uint32_t size);

// "folder\<setup name without .exe>_<stamp>.log", attempt 2 and later
// "..._<stamp>_2.log"; the setup's name is the last part of its path. False
// when it does not fit `size` units.
bool NameLogInFolder(const char16_t* folder, const char16_t* setupPath, const char16_t* stamp, uint32_t attempt,
                     char16_t* out, uint32_t size);
