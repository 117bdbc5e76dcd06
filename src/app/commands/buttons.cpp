// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/buttons.h"

#include "app/commands/device_commands.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_commands.h"

namespace gds {
namespace {

using layout::Button;

// Ties each button of the bar to its command through one constant table. RunButton finds the row
// with CommandOf and runs it to its end. Only then does it act on the row's typing flag, and it
// never turns the focus on.
void SaveCommand(AppContext& ctx) { SaveDesign(ctx); }

// Looked up by position, not by the button field: a row out of enum order would run another
// button's command.
constexpr ButtonCommand kCommands[layout::kButtonCount] = {
    {.button = Button::Read, .run = ReadDevice},
    {.button = Button::Program, .run = ProgramDevice},
    {.button = Button::Verify, .run = VerifyDevice},
    {.button = Button::Clear, .run = ClearCommand},
    {.button = Button::EditId, .run = EditIdCommand, .takes_typing = true},
    {.button = Button::LoadFile, .run = LoadDesign, .takes_typing = true},
    {.button = Button::SaveFile, .run = SaveCommand, .takes_typing = true},
    {.button = Button::PinLabel, .run = PinLabelCommand},
    {.button = Button::Device, .run = DeviceCommand},
    {.button = Button::Quit, .run = QuitCommand},
};

}  // namespace

const ButtonCommand& CommandOf(Button button) { return kCommands[static_cast<int>(button)]; }

void RunButton(AppContext& ctx, Button button) {
  const ButtonCommand& command = CommandOf(button);
  command.run(ctx);
  if (command.takes_typing) ctx.focus.shown = false;
}

}  // namespace gds
