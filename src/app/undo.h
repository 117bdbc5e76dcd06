// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of the changes to the design: every pin mode, crossing, ID,
// Clear, Load, Read and change of size, without limit within the run.
//
// The history keeps whole states (a design is a couple of hundred bytes),
// each with the changed flag it had and the file it came from, so that
// going back shows the screen exactly as it was, "Not Changed" included.
// The label mode is how the pins are shown, not part of the design: undo
// leaves it as it is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/design.h"

namespace gds {

struct DesignState {
  Design design;
  std::string file;  // the design file it was loaded from or saved to, UTF-8; empty for none
};

// The same design, changed flag and file, whatever the label mode.
bool SameState(const DesignState& a, const DesignState& b);

class UndoHistory {
 public:
  // After a command or an edit that went from `before` to `after`: a change
  // becomes the newest step to undo and ends what could be redone.
  void Record(const DesignState& before, const DesignState& after);

  // `saved` is now what its file holds: every state of that file tells by
  // its changed flag whether it differs from it.
  void MarkSaved(const DesignState& saved);

  // Steps `current` back or forward; false, with nothing changed, when
  // there is nothing to undo or redo. The label mode stays as it is.
  bool Undo(DesignState& current);
  bool Redo(DesignState& current);

  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }

 private:
  std::vector<DesignState> undo_;
  std::vector<DesignState> redo_;
};

}  // namespace gds
