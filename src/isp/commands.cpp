#include "isp/commands.h"

#include <string>

#include "design/design.h"
#include "design/fusemap.h"
#include "ui/dialogs.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {

namespace {

// How long each execution needs before the chip takes the next clock edge.
constexpr uint32_t kEraseWaitMs = 500;
constexpr uint32_t kProgramWaitMs = 70;
constexpr uint32_t kReadWaitMs = 1;

int16_t DeviceTypeOfId(uint8_t id) {
  switch (id) {
    case 0x72: return 22;
    case 0x71: return 18;
    case 0x70: return 14;
    default: return 0;
  }
}

std::string NameOf(int16_t device_type) { return DeviceName(static_cast<uint8_t>(device_type)); }

void OpenExchange(IspLink& link) {
  IdleStep(link);
  AdvanceStep(link);
}

void Execute(AppContext& ctx, IspCommand command, uint32_t wait_ms) {
  ShiftCommand(ctx.link, command);
  AdvanceStep(ctx.link);
  ExecuteStep(ctx.link);
  WireDelay(ctx.link, wait_ms);
  AdvanceStep(ctx.link);
}

void ShiftIn(IspLink& link, const FuseRow& row) {
  ShiftCommand(link, cmdShiftRow);
  AdvanceStep(link);
  ShiftRowIn(link, row);
  AdvanceStep(link);
}

// Sends the template row (it carries the row's address) and reads that row
// of the chip back into the same buffer.
void ReadRow(AppContext& ctx, FuseRow& row) {
  ShiftIn(ctx.link, row);
  Execute(ctx, cmdReadRow, kReadWaitMs);
  ShiftCommand(ctx.link, cmdShiftRow);
  AdvanceStep(ctx.link);
  ShiftRowOut(ctx.link, row);
  AdvanceStep(ctx.link);
}

void ProgramRow(AppContext& ctx, const FuseRow& row) {
  ShiftIn(ctx.link, row);
  Execute(ctx, cmdProgramRow, kProgramWaitMs);
}

}  // namespace

bool CableAttached(AppContext& ctx) {
  if (ProbeCable(ctx.link)) return true;
  ShowNotice(ctx, "No RIZ Idavavariz or ISP cable is attached.");
  return false;
}

int16_t CheckDeviceId(AppContext& ctx, bool report) {
  const int16_t chip_type = DeviceTypeOfId(ReadIdByte(ctx.link));
  if (chip_type != ctx.design.DeviceType && report) {
    ShowNotice(ctx, "Device ID (" + NameOf(chip_type) + ") does not match current device type.");
    return 0;
  }
  return chip_type;
}

void ReadDevice(AppContext& ctx) {
  if (!CableAttached(ctx)) return;
  const int16_t chip_type = CheckDeviceId(ctx, false);
  if (chip_type == 0) {
    ShowNotice(ctx, "Invalid ID. Cannot read device. Check power & connections.");
    return;
  }
  if (!AskYesNo(ctx, ctx.design.Changed ? "Data has been changed. Read data anyway ?" : "Read Device ?")) {
    return;
  }
  // The chip's size wins over the one selected, without a word: the user
  // asked for what is in the chip.
  ctx.design.DeviceType = chip_type;
  ClearDesign(ctx.design, StatusRedrawFor(ctx));
  ClearScreen(ctx);
  DrawGrid(ctx);
  DrawTitle(ctx);
  ShowBusy(ctx, "Reading Device (" + NameOf(ctx.design.DeviceType) + ")...");
  DrawMatrix(ctx);

  FuseImage& map = ctx.codec.FuseMap;
  LoadTemplate(map);
  OpenExchange(ctx.link);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    row = map[i];
    ReadRow(ctx, row);
    map[i] = row;
  }
  IdleStep(ctx.link);
  UnpackFuseMap(ctx.design, ctx.codec);

  DrawMatrix(ctx);
  ClearMessageBar(ctx);
  DrawControlPanel(ctx);
  ctx.design.Changed = false;
}

void ProgramDevice(AppContext& ctx) {
  if (!CableAttached(ctx)) return;
  if (CheckDeviceId(ctx, true) == 0) return;
  if (!AskYesNo(ctx, ctx.design.Changed ? "Data has been changed. Program device anyway ?" : "Program Device ?")) {
    return;
  }
  ShowBusy(ctx, "Programming Device (" + NameOf(ctx.design.DeviceType) + ")...");
  BuildFuseMap(ctx.design, ctx.codec);

  OpenExchange(ctx.link);
  Execute(ctx, cmdErase, kEraseWaitMs);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    row = ctx.codec.FuseMap[i];
    ProgramRow(ctx, row);
  }
  IdleStep(ctx.link);

  // Nothing on the wire is acknowledged: reading the chip back is the only
  // way to know the programming took.
  VerifyDevice(ctx);
}

void VerifyDevice(AppContext& ctx) {
  if (!CableAttached(ctx)) return;
  if (CheckDeviceId(ctx, true) == 0) return;
  LoadTemplate(ctx.codec.FuseMap);
  ShowBusy(ctx, "Verifying Device (" + NameOf(ctx.design.DeviceType) + ")...");

  OpenExchange(ctx.link);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    row = ctx.codec.FuseMap[i];
    ReadRow(ctx, row);
    ctx.ReadBackMap[i] = row;
  }

  BuildFuseMap(ctx.design, ctx.codec);
  // Cells are compared as the bits they are on the wire: a design file may
  // hold a 2 where the chip, rightly, gives back a 1.
  bool ok = true;
  for (int i = 0; i < kFuseRows; ++i) {
    for (int c = 0; c < kFuseCells; ++c) {
      if ((ctx.codec.FuseMap[i][c] != 0) != (ctx.ReadBackMap[i][c] != 0)) ok = false;
    }
  }
  ShowNotice(ctx, ok ? "Device Verifies OK." : "Device FAILED verify.");
}

}  // namespace gds
