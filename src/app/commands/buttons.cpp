// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/buttons.h"

#include "app/commands/device_commands.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_commands.h"

namespace gds {
namespace {

using layout::Button;

// Ties each button to its command through a constant table, so running one is a lookup and a call
// on the shared context.
void SaveCommand(AppContext& ctx) { SaveDesign(ctx); }

constexpr ButtonCommand kCommands[layout::kButtonCount] = {
    {Button::Read, ReadDevice},      {Button::Program, ProgramDevice}, {Button::Verify, VerifyDevice},
    {Button::Clear, ClearCommand},   {Button::EditId, EditIdCommand},  {Button::LoadFile, LoadDesign},
    {Button::SaveFile, SaveCommand}, {Button::PinLabel, PinLabelCommand}, {Button::Device, DeviceCommand},
    {Button::Quit, QuitCommand},
};

}  // namespace

// The row is found by position alone and its button field is not compared, so a row out of enum
// order would run another button's command.
const ButtonCommand& CommandOf(Button button) { return kCommands[static_cast<int>(button)]; }

void RunButton(AppContext& ctx, Button button) { CommandOf(button).run(ctx); }

}  // namespace gds
