#include "app/commands/device_commands.h"

#include <string>

#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "isp/chip.h"
#include "ui/dialogs.h"
#include "ui/matrix_view.h"
#include "ui/screen.h"

namespace gds {

namespace {

constexpr const char* kNoCable = "No RIZ Idavavariz or ISP cable is attached.";

std::string NameOf(int16_t device_type) { return DeviceName(static_cast<uint8_t>(device_type)); }

// A cable that went away in the middle of a command (a USB adapter pulled
// out) ends it as a missing cable does at its start.
bool CableStayed(AppContext& ctx, ChipResult result) {
  if (result == ChipResult::Done) return true;
  ShowNotice(ctx.view, kNoCable);
  return false;
}

// However a device command ends, the cable hears of it: a wire trace then
// puts its record on the disk.
class CommandEnd {
 public:
  explicit CommandEnd(IspLink& link) : link_(link) {}
  ~CommandEnd() { link_.port->CommandEnded(); }
  CommandEnd(const CommandEnd&) = delete;
  CommandEnd& operator=(const CommandEnd&) = delete;

 private:
  IspLink& link_;
};

void VerifyAgainstDesign(AppContext& ctx) {
  if (!CableAttached(ctx)) return;
  if (CheckDeviceId(ctx, true) == 0) return;
  // The image the chip must hold, built from the design as it stands.
  BuildFuseMap(ctx.design, ctx.codec);
  ShowBusy(ctx.view, "Verifying Device (" + NameOf(ctx.design.DeviceType) + ")...");

  const VerifyResult verify = VerifyChip(ctx.link, ctx.codec.FuseMap, ctx.ReadBackMap);
  if (!CableStayed(ctx, verify.result)) return;
  ShowNotice(ctx.view, verify.Ok() ? "Device Verifies OK." : "Device FAILED verify.");
}

}  // namespace

bool CableAttached(AppContext& ctx) {
  if (ProbeCable(ctx.link)) return true;
  ShowNotice(ctx.view, kNoCable);
  return false;
}

int16_t CheckDeviceId(AppContext& ctx, bool report) {
  const int16_t chip_type = ReadChipType(ctx.link);
  if (chip_type != ctx.design.DeviceType && report) {
    ShowNotice(ctx.view, "Device ID (" + NameOf(chip_type) + ") does not match current device type.");
    return 0;
  }
  return chip_type;
}

void ReadDevice(AppContext& ctx) {
  const CommandEnd end(ctx.link);
  if (!CableAttached(ctx)) return;
  const int16_t chip_type = CheckDeviceId(ctx, false);
  if (chip_type == 0) {
    ShowNotice(ctx.view, "Invalid ID. Cannot read device. Check power & connections.");
    return;
  }
  if (!AskYesNo(ctx.view, ctx.design.Changed ? "Data has been changed. Read data anyway ?" : "Read Device ?")) {
    return;
  }
  // The chip's size wins over the one selected, without a word: the user
  // asked for what is in the chip.
  ctx.design.DeviceType = chip_type;
  ClearDesign(ctx.design, StatusRedrawFor(ctx.view));
  ClearScreen(ctx.view);
  DrawGrid(ctx.view);
  DrawTitle(ctx.view);
  ShowBusy(ctx.view, "Reading Device (" + NameOf(ctx.design.DeviceType) + ")...");
  DrawMatrix(ctx.view);

  if (!CableStayed(ctx, ReadChip(ctx.link, ctx.codec.FuseMap))) return;
  UnpackFuseMap(ctx.design, ctx.codec);

  DrawMatrix(ctx.view);
  ClearMessageBar(ctx.view);
  DrawControlPanel(ctx.view);
  ctx.design.Changed = false;
}

void ProgramDevice(AppContext& ctx) {
  const CommandEnd end(ctx.link);
  if (!CableAttached(ctx)) return;
  if (CheckDeviceId(ctx, true) == 0) return;
  if (!AskYesNo(ctx.view,
                ctx.design.Changed ? "Data has been changed. Program device anyway ?" : "Program Device ?")) {
    return;
  }
  ShowBusy(ctx.view, "Programming Device (" + NameOf(ctx.design.DeviceType) + ")...");
  BuildFuseMap(ctx.design, ctx.codec);
  if (!CableStayed(ctx, ProgramChip(ctx.link, ctx.codec.FuseMap))) return;

  // Nothing on the wire is acknowledged: reading the chip back is the only
  // way to know the programming took.
  VerifyAgainstDesign(ctx);
}

void VerifyDevice(AppContext& ctx) {
  const CommandEnd end(ctx.link);
  VerifyAgainstDesign(ctx);
}

}  // namespace gds
