// SPDX-License-Identifier: GPL-3.0-or-later
// Where scripted sessions click: the ten buttons and the dialog answers,
// at points well inside the regions the layout module hit-tests.
#pragma once

#include "pc/headless/headless_platform.h"
#include "ui/layout.h"

namespace gds::test {

// Every helper below ends here, so they all build their batch through the same Click call.
inline InputBatch ClickAt(layout::Point point) { return Click(point.x, point.y); }
// The point is looked up from the layout at each call; no coordinates are kept here, so moving a
// button there needs no edit to these helpers.
inline InputBatch ClickOn(layout::Button button) { return ClickAt(layout::ClickPoint(button)); }

inline InputBatch ClickRead() { return ClickOn(layout::Button::Read); }
inline InputBatch ClickProgram() { return ClickOn(layout::Button::Program); }
inline InputBatch ClickVerify() { return ClickOn(layout::Button::Verify); }
inline InputBatch ClickClear() { return ClickOn(layout::Button::Clear); }
inline InputBatch ClickEditId() { return ClickOn(layout::Button::EditId); }
inline InputBatch ClickLoadFile() { return ClickOn(layout::Button::LoadFile); }
inline InputBatch ClickSaveFile() { return ClickOn(layout::Button::SaveFile); }
inline InputBatch ClickPinLabel() { return ClickOn(layout::Button::PinLabel); }
inline InputBatch ClickDevice() { return ClickOn(layout::Button::Device); }
inline InputBatch ClickQuit() { return ClickOn(layout::Button::Quit); }

// Dialog answers are region constants rather than Button values, so they call ClickPoint directly
// instead of going through ClickOn.
inline InputBatch ClickYes() { return ClickAt(layout::ClickPoint(layout::kYesButton)); }
inline InputBatch ClickNo() { return ClickAt(layout::ClickPoint(layout::kNoButton)); }
// ScreenReader looks for OK's frame at x 270 to 370, overlapping the question's boxes at 230 to
// 315 and 325 to 410, so the answer must suit the dialog showing.
inline InputBatch ClickOk() { return ClickAt(layout::ClickPoint(layout::kOkButton)); }

}  // namespace gds::test
