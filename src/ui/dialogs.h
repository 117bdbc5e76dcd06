// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs in the message bar (0, 400)-(639, 479): notices, questions, busy
// messages, the one-line editor and the ID entry. The names are the
// system's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/design.h"
#include "ui/view.h"

namespace gds {

void Beep(const ScreenView& view);
void FlushKeys(const ScreenView& view);
void ShowNotice(const ScreenView& view, std::string_view message);
bool AskYesNo(const ScreenView& view, std::string_view question);
void ShowBusy(const ScreenView& view, std::string_view message);
// Whether a notice's message fits on the bar's one line, as ShowNotice
// draws it (it never wraps or shortens a message).
bool NoticeFits(const ScreenView& view, std::string_view message);
std::string ReadLine(const ScreenView& view, std::string_view prompt, uint8_t max_length);
// Writes the four typed characters into `design`'s ID, which the view shows.
void EditId(const ScreenView& view, Design& design);

}  // namespace gds
