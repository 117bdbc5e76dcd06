// Dialogs in the message bar (0, 400)-(639, 479): notices, questions, busy
// messages, the one-line editor and the ID entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/context.h"

namespace gds {

void Beep(AppContext& ctx);
void FlushKeys(AppContext& ctx);
void ShowNotice(AppContext& ctx, std::string_view message);
bool AskYesNo(AppContext& ctx, std::string_view question);
void ShowBusy(AppContext& ctx, std::string_view message);
std::string ReadLine(AppContext& ctx, std::string_view prompt, uint8_t max_length);
void EditId(AppContext& ctx);

}  // namespace gds
