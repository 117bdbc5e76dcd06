#include "ui/screen.h"

#include <cstdint>
#include <string>

#include "design/design.h"
#include "mouse/mouse.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

// The ten commands of the button bar: label and the x of its text, by row.
struct ButtonLabel {
  const char* text;
  int x;
};
constexpr ButtonLabel kTopLabels[5] = {
    {"Read", 35}, {"Program", 135}, {"Verify", 275}, {"Clear", 405}, {"Edit ID", 520}};
constexpr ButtonLabel kBottomLabels[5] = {
    {"Load File", 10}, {"Save File", 135}, {"Pin/Label", 255}, {"Device", 400}, {"Quit", 535}};

constexpr int kTopRowY = 400;
constexpr int kBottomRowY = 445;

// The cable's description comes from the port backend and may name several
// devices: cut it short with "..." rather than let it run off the screen.
std::string FitWidth(const Canvas& canvas, const std::string& text, int max_width) {
  if (canvas.TextWidth(text) <= max_width) return text;
  std::string cut = text;
  while (!cut.empty() && canvas.TextWidth(cut + "...") > max_width) cut.pop_back();
  return cut + "...";
}

}  // namespace

uint8_t Role(uint16_t colour) { return static_cast<uint8_t>(colour & 0x0F); }

void EraseRect(Canvas& canvas, int x1, int y1, int x2, int y2) {
  // The canvas never clips, so the viewport only bounds what the clear
  // erases; it goes back to the whole screen at once so that every other
  // drawing keeps using screen coordinates.
  canvas.SetViewPort(x1, y1, x2, y2);
  canvas.ClearViewPort();
  canvas.SetViewPort(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

void DrawTitle(AppContext& ctx) {
  Canvas& canvas = ctx.platform.Graphics();
  canvas.SetColor(Role(ctx.scheme.TextColour));
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  MouseShow(ctx.platform, false);
  canvas.OutTextXY(415, 0, "Vantrel Editor/Prog.");
  canvas.OutTextXY(415, 25, "v1.0");
  // The third line tells which cable the device commands will talk to.
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
  const std::string cable = ctx.link.port != nullptr ? ctx.link.port->Describe() : std::string("Cable: none");
  canvas.OutTextXY(410, 50, FitWidth(canvas, cable, kScreenWidth - 410));
  MouseShow(ctx.platform, true);
}

void DrawStatus(AppContext& ctx) {
  Canvas& canvas = ctx.platform.Graphics();
  MouseShow(ctx.platform, false);
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  // "Not Changed" is longer than "Changed": erase first so no tail remains.
  EraseRect(canvas, 420, 200, 639, 240);
  canvas.SetColor(Role(ctx.scheme.TextColour));
  canvas.OutTextXY(420, 200, ctx.design.Changed ? "Status : Changed" : "Status : Not Changed");
  MouseShow(ctx.platform, true);
}

void DrawControlPanel(AppContext& ctx) {
  Canvas& canvas = ctx.platform.Graphics();
  const uint8_t fore = Role(ctx.scheme.ForeColour);
  canvas.SetColor(fore);
  canvas.SetFillStyleSolid(Role(ctx.scheme.ButtonColour));
  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
  MouseShow(ctx.platform, false);

  for (int k = 0; k < 5; ++k) {
    const int x = 125 * k;
    canvas.Rectangle(x, kTopRowY, x + 120, 435);
    canvas.FloodFill(x + 1, kTopRowY + 1, fore);
    canvas.Rectangle(x, kBottomRowY, x + 120, 479);
    canvas.FloodFill(x + 1, kBottomRowY + 1, fore);
  }
  for (const ButtonLabel& label : kTopLabels) canvas.OutTextXY(label.x, kTopRowY, label.text);
  for (const ButtonLabel& label : kBottomLabels) canvas.OutTextXY(label.x, kBottomRowY, label.text);

  canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 2);
  // The four ID characters are shown as stored, whatever their codes; the
  // font draws nothing for the codes it lacks.
  std::string id_text = "ID : ";
  for (int k = 0; k < 4; ++k) id_text.push_back(static_cast<char>(PackBits(&ctx.design.IdBits[8 * k])));

  EraseRect(canvas, 420, 250, 639, 350);
  canvas.SetColor(Role(ctx.scheme.TextColour));
  canvas.OutTextXY(465, 300, id_text);
  // A size that does not fit a byte must not alias a real chip's name.
  const int16_t size = ctx.design.DeviceType;
  const std::string name = size >= 0 && size <= 255 ? DeviceName(static_cast<uint8_t>(size)) : "Unknown";
  canvas.OutTextXY(425, 250, "Device : " + name);
  DrawStatus(ctx);
  MouseShow(ctx.platform, true);
}

void ClearMessageBar(AppContext& ctx) {
  MouseShow(ctx.platform, false);
  EraseRect(ctx.platform.Graphics(), 0, 400, kScreenWidth - 1, kScreenHeight - 1);
  MouseShow(ctx.platform, true);
}

void ClearScreen(AppContext& ctx) {
  MouseShow(ctx.platform, false);
  EraseRect(ctx.platform.Graphics(), 0, 0, kScreenWidth - 1, kScreenHeight - 1);
  MouseShow(ctx.platform, true);
}

StatusRedraw StatusRedrawFor(AppContext& ctx) {
  return [&ctx] { DrawStatus(ctx); };
}

}  // namespace gds
