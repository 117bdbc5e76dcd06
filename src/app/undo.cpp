// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/undo.h"

#include <cstring>

namespace gds {
namespace {

// Keeps two stacks of whole design states: Record pushes the state from before an edit, while Undo
// and Redo run the same Step with the stacks swapped, so the current state goes onto one stack as
// the other's newest entry replaces it.
bool SameContent(const Design& a, const Design& b) {
  return a.DeviceType == b.DeviceType && std::memcmp(a.Matrix, b.Matrix, sizeof a.Matrix) == 0 &&
         std::memcmp(a.PinModes, b.PinModes, sizeof a.PinModes) == 0 &&
         std::memcmp(a.IdBits, b.IdBits, sizeof a.IdBits) == 0;
}

bool Step(std::vector<DesignState>& from, std::vector<DesignState>& to, DesignState& current) {
  if (from.empty()) return false;
  // Read first because the whole of current is replaced below, by a state that may have been
  // recorded in the other label mode.
  const bool label_mode = current.design.LabelMode;
  to.push_back(std::move(current));
  current = std::move(from.back());
  from.pop_back();
  current.design.LabelMode = label_mode;
  return true;
}

}  // namespace

bool SameState(const DesignState& a, const DesignState& b) {
  return SameContent(a.design, b.design) && a.design.Changed == b.design.Changed && a.file == b.file;
}

void UndoHistory::Record(const DesignState& before, const DesignState& after) {
  if (SameState(before, after)) return;
  undo_.push_back(before);
  redo_.clear();
}

void UndoHistory::MarkSaved(const DesignState& saved) {
  for (std::vector<DesignState>* states : {&undo_, &redo_}) {
    for (DesignState& state : *states) {
      // Sets the flag both ways: a state equal to the saved one becomes unchanged, a differing one
      // changed.
      if (state.file == saved.file) state.design.Changed = !SameContent(state.design, saved.design);
    }
  }
}

bool UndoHistory::Undo(DesignState& current) { return Step(undo_, redo_, current); }

bool UndoHistory::Redo(DesignState& current) { return Step(redo_, undo_, current); }

}  // namespace gds
