// SPDX-License-Identifier: GPL-3.0-or-later
// The app layer: the program itself. The run's whole state is here, owned
// by one context and passed down (the UI gets a small view of it, the chip
// operations the link), so every test builds a fresh one and the headless
// platform can stand in for the window. Start-up and shutdown (startup.h),
// the event loop, the settings read once at start, and the commands around
// the chip operations and the design files (commands/). The app may include
// every layer; nothing outside src/app names AppContext.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/undo.h"
#include "core/design.h"
#include "core/fusemap.h"
#include "isp/cable.h"
#include "isp/link.h"
#include "pc/platform.h"
#include "ui/focus.h"
#include "ui/view.h"

namespace gds {

struct AppContext {
  AppContext(Platform& platform_in, Cable& cable_in)
      : platform(platform_in),
        cable_turn(cable_in),
        view{platform_in, scheme, icons, design, status_shown, [this] { return CableLine(); }} {
    link.cable = &cable_in;
    link.time = &platform_in;
  }
  AppContext(const AppContext&) = delete;  // the view refers to the members
  AppContext& operator=(const AppContext&) = delete;

  std::string CableLine() const { return link.cable != nullptr ? link.cable->Describe() : "Cable: none"; }

  Platform& platform;
  ColourScheme scheme = kColourScheme;
  Design design;
  // The design file the design was last loaded from or saved to (UTF-8, as
  // the file system names it); empty when it came from no file. Shown in
  // the window's title.
  std::string design_file;
  // The settings' state folder: backups of files written in place and
  // recovery files where their own folder takes none (app/settings.h).
  std::string state_folder;
  // Every change to the design, for undo and redo.
  UndoHistory history;
  // The image last built, read or loaded: Save, Load, Read, Program and
  // Verify leave theirs here, all 0 until the first. The name is the
  // system's own.
  FuseImage FuseMap{};
  // Where Verify reads the chip back to; the name is the system's own.
  FuseImage ReadBackMap{};
  IconSet icons;
  StatusShown status_shown;
  IspLink link;
  // A device command's turn at the cable, taken while it talks to the chip.
  CableTurn cable_turn;
  // Where the keyboard works on the main screen; not shown until the
  // first Tab or arrow.
  KeyFocus focus;
  // Swaps in the cable of that name (as GDS_CABLE names it) when the host
  // asks for another (the web page's cable choice), between commands;
  // false when it cannot. Empty where the cable is fixed for the run.
  std::function<bool(const std::string& cable_name)> change_cable;
  // Set by a confirmed Quit; ends EditLoop.
  bool quit = false;
  // What the UI draws with; declared last, as it refers to the members above.
  ScreenView view;
};

}  // namespace gds
