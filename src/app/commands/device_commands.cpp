// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/device_commands.h"

#include <algorithm>
#include <string>

#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "app/commands/device_texts.h"
#include "app/startup.h"
#include "isp/chip.h"
#include "ui/dialogs.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {

namespace {

// The cable is held (a CableTurn, Cable::BeginCommand) while the command
// talks to the chip, and given back before every question and notice: a
// dialog may wait for the user as long as they like, and another program
// sharing the cable must not wait that long. Each command says first which
// size of chip its turns are for (CableTurn::Expect).
void TakeCable(AppContext& ctx) { ctx.cable_turn.Take(); }
void GiveCable(AppContext& ctx) { ctx.cable_turn.Give(); }

// The program was asked to end (a signal, the window closed) while the
// command talked to the chip: the chip operation stopped at the end of its
// row, and a wait said why. The end is acted on (the recovery file, the
// exit) only now that the cable is given back, so that nothing of the
// end's unwinding runs inside the cable.
void EndAsAsked(AppContext& ctx) {
  GiveCable(ctx);
  ctx.platform.ThrowIfEndRequested();
}

// Once a command ends, the cable is given back whatever path it took.
class CommandEnd {
 public:
  explicit CommandEnd(AppContext& ctx) : ctx_(ctx) {}
  ~CommandEnd() { GiveCable(ctx_); }
  CommandEnd(const CommandEnd&) = delete;
  CommandEnd& operator=(const CommandEnd&) = delete;

 private:
  AppContext& ctx_;
};

void Notice(AppContext& ctx, std::string_view text) {
  GiveCable(ctx);
  ShowNotice(ctx.view, text);
}

bool Ask(AppContext& ctx, std::string_view question) {
  GiveCable(ctx);
  return AskYesNo(ctx.view, question);
}

// The Verify command inside a turn at the cable: on its own, or closing a
// Program.
void Verify(AppContext& ctx);

// A cable that went away in the middle of a command (a USB adapter pulled
// out) ends it as a missing cable does at its start.
bool CableStayed(AppContext& ctx, ChipResult result) {
  if (result.ok()) return true;
  if (result == ChipResult::Ended) EndAsAsked(ctx);
  Notice(ctx, kNoCableText);
  return false;
}

// Runs `work` (a chip operation given a progress callback) with the row in
// hand in the window's title, before the editor's own ("Programming row 7
// of 16 - design.GDS * - ..."), and gives the title back when it returns:
// the 640x480 screen keeps its busy message alone, as it always did.
template <typename Work>
auto WithRowsInTitle(AppContext& ctx, std::string_view doing, Work work) {
  const std::string title = WindowTitle(ctx.design_file, ctx.design.Changed);
  const ChipProgress show = [&ctx, &title, doing](int rows_done) {
    const int row = std::min(rows_done + 1, kFuseRows);
    ctx.platform.SetTitle(std::string(doing) + " row " + std::to_string(row) + " of " + std::to_string(kFuseRows) +
                          " - " + title);
  };
  show(0);
  const auto result = work(show);
  ctx.platform.SetTitle(title);
  return result;
}

// The chip-open sequence (OpenChip) with the notice that ends the command
// when it fails: any chip for 0, else one of `expected_size`. The chip's
// size, or 0 after the notice.
int16_t OpenDevice(AppContext& ctx, int16_t expected_size) {
  const ChipCheck check = OpenChip(ctx.link, ctx.cable_turn, expected_size);
  if (check.ok()) return check.chip_type;
  if (check.result == ChipCheckResult::Ended) EndAsAsked(ctx);
  Notice(ctx, ChipCheckText(check));
  return 0;
}

}  // namespace

void ReadDevice(AppContext& ctx) {
  const CommandEnd end(ctx);
  // A simulated chip not yet of any size becomes one of the device shown.
  ctx.cable_turn.Expect(ctx.design.DeviceType);
  const int16_t chip_type = OpenDevice(ctx, 0);
  if (chip_type == 0) return;
  if (!Ask(ctx, ctx.design.Changed ? "Data has been changed. Read data anyway ?" : "Read Device ?")) return;
  // The chip's size wins over the one selected, without a word: the user
  // asked for what is in the chip.
  ctx.design.DeviceType = chip_type;
  ClearDesign(ctx.design);
  ctx.design_file.clear();
  ClearScreen(ctx.view);
  DrawGrid(ctx.view);
  DrawTitle(ctx.view);
  ShowBusy(ctx.view, BusyText("Reading", ctx.design.DeviceType));
  DrawMatrix(ctx.view);

  TakeCable(ctx);
  const ChipResult read =
      WithRowsInTitle(ctx, "Reading", [&](const ChipProgress& rows) { return ReadChip(ctx.link, ctx.FuseMap, rows); });
  if (!CableStayed(ctx, read)) return;
  GiveCable(ctx);
  UnpackFuseMap(ctx.design, ctx.FuseMap);

  DrawMatrix(ctx.view);
  ClearMessageBar(ctx.view);
  DrawControlPanel(ctx.view);
  ctx.design.Changed = false;
}

void ProgramDevice(AppContext& ctx) {
  const CommandEnd end(ctx);
  ctx.cable_turn.Expect(ctx.design.DeviceType);
  if (OpenDevice(ctx, ctx.design.DeviceType) == 0) return;
  if (!Ask(ctx, ctx.design.Changed ? "Data has been changed. Program device anyway ?" : "Program Device ?")) return;
  ShowBusy(ctx.view, BusyText("Programming", ctx.design.DeviceType));
  ctx.FuseMap = BuildFuseMap(ctx.design);
  TakeCable(ctx);
  const ChipResult programmed = WithRowsInTitle(
      ctx, "Programming", [&](const ChipProgress& rows) { return ProgramChip(ctx.link, ctx.FuseMap, rows); });
  if (!CableStayed(ctx, programmed)) return;

  // Nothing on the wire is acknowledged: reading the chip back is the only
  // way to know the programming took. The whole Verify command follows, in
  // the same turn at the cable.
  Verify(ctx);
}

void VerifyDevice(AppContext& ctx) {
  const CommandEnd end(ctx);
  ctx.cable_turn.Expect(ctx.design.DeviceType);
  TakeCable(ctx);
  Verify(ctx);
}

namespace {

void Verify(AppContext& ctx) {
  if (OpenDevice(ctx, ctx.design.DeviceType) == 0) return;
  // The image the chip must hold, built from the design as it stands.
  ctx.FuseMap = BuildFuseMap(ctx.design);
  ShowBusy(ctx.view, BusyText("Verifying", ctx.design.DeviceType));

  const VerifyResult verify = WithRowsInTitle(ctx, "Verifying", [&](const ChipProgress& rows) {
    return VerifyChip(ctx.link, ctx.FuseMap, ctx.ReadBackMap, rows);
  });
  if (!CableStayed(ctx, verify.result)) return;
  Notice(ctx, verify.ok() ? kVerifiesOkText : kFailedVerifyText);
}

}  // namespace

}  // namespace gds
