// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings beyond the command line: the GDS_ environment
// variables, read here once at start-up (the only place the program reads
// a setting of its own from the environment) and passed down to the cable
// and the window. The SDL backend also looks at SDL's own driver choices
// and the desktop's variables (DISPLAY, WAYLAND_DISPLAY, PULSE_SERVER,
// XDG_RUNTIME_DIR) to know whether a display or a sound server is there
// before SDL tries them: pc/sdl/window.cpp, speaker.cpp. A
// command-line tool may give some of them as options instead; those values
// go through the same checks.
#pragma once

#include <map>
#include <span>
#include <string>

#include "cable/cables.h"

namespace gds {

struct Settings {
  // GDS_CABLE, the settings of the cable table's rows, GDS_PINS, GDS_TRACE
  CableChoice cable;
  std::string scale;      // GDS_SCALE, checked by the window that uses it
  bool renderer = false;  // GDS_PRESENT=renderer: SDL's renderer, never the window surface
  bool verbose = false;   // GDS_VERBOSE=1: say how the window shows its picture
  // GDS_LEDGER_TIMEOUT: how long gdsprog waits for the ledger's server in
  // any one call before it counts the server as gone.
  int ledger_timeout_ms = 10000;
  // This user's folder for what the program keeps of its own: backups of
  // files written in place whose folder takes none, recovery files that the
  // current folder cannot take. $XDG_STATE_HOME/gdsedit, else
  // ~/.local/state/gdsedit; empty without either. Made when first needed.
  std::string state_folder;
};

// Fills `settings` afresh; a bad value is not ok, with one line saying why.
// GDS_SIM_FILE and GDS_TRACE that name something other than a regular file
// (a FIFO, a device, a folder) are bad values, but for a trace sent to
// /dev/null, /dev/zero or /dev/full; a missing file is not.
Status ReadSettings(const EnvironmentLookup& lookup, Settings& settings);

// One row per GDS_ variable: what the help and the manual pages list (a
// test holds gdsedit(1) to this table). The cables' lines come from the
// cable table's rows, the window's follow them.
struct SettingVariable {
  std::string name;          // "GDS_CABLE"
  std::string help;          // one line for the help
  bool window_only = false;  // the editor's window alone reads it, gdsprog not
  bool gdsprog_only = false;  // gdsprog alone reads it, the editor not
};
std::span<const SettingVariable> SettingVariables();

// The environment as gdsprog reads it: the window-only variables count as
// unset, so that one set badly for the editor (GDS_PRESENT=opengl) stops
// no command of a program that has no window.
EnvironmentLookup WithoutWindowSettings(const EnvironmentLookup& lookup);

// A command-line option that stands for one variable, e.g. --cable for
// GDS_CABLE: it takes the same values.
struct SettingOption {
  const char* option;    // "--cable"
  const char* variable;  // "GDS_CABLE"
  const char* value;     // what the value is, for the help: "NAME"; null: a switch, setting 1
  std::string help;      // one line for the help
};
std::span<const SettingOption> SettingOptions();

// Values given with those options, by the variable they stand for.
using SettingOverrides = std::map<std::string, std::string>;

// As above, with `overrides` in place of the variables they name and the
// environment for the rest. A bad value names the option it came from.
Status ReadSettings(const EnvironmentLookup& lookup, const SettingOverrides& overrides, Settings& settings);

// The state folder as the XDG base directories name it, from
// XDG_STATE_HOME (when it is an absolute path) or HOME.
std::string StateFolderOf(const EnvironmentLookup& lookup);

// The process's own environment.
EnvironmentLookup ProcessEnvironment();

}  // namespace gds
