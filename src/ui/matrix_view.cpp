#include "ui/matrix_view.h"

#include <algorithm>
#include <cstdint>

#include "design/design.h"
#include "mouse/mouse.h"
#include "ui/screen_internal.h"

namespace gds {

const char* const SignalLabels[22] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10",
                                      "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10"};
const char* const PinNumbers22[22] = {" 1", " 2", " 3", " 5", " 6", " 8", " 9", "10", "12", "13", "14",
                                      "28", "27", "26", "24", "23", "22", "20", "19", "17", "16", "15"};
const char* const PinNumbers18[18] = {" 1", " 2", " 3", " 5", " 7", " 8", "10", "11", "12",
                                      "24", "23", "22", "20", "19", "17", "15", "14", "13"};
const char* const PinNumbers14[14] = {" 1", " 2", " 3", " 6", " 8", " 9", "10",
                                      "20", "19", "18", "16", "13", "12", "11"};

namespace {

// The pin labels keep light grey in both schemes.
constexpr uint8_t kLabelColour = 7;
constexpr int kPitch = 30;

// The number of pins per side, kept inside the 11-wide arrays even if the
// size were ever something other than 14, 18 or 22.
int ViewSize(const Design& design) { return std::clamp(ActiveSize(design), 0, kMaxPins); }

const char* const* PinNumberTable(int16_t device_type) {
  switch (device_type) {
    case 22:
      return PinNumbers22;
    case 18:
      return PinNumbers18;
    case 14:
      return PinNumbers14;
    default:
      return nullptr;
  }
}

// Left pin i takes entry i, bottom pin j entry n + j of its table; the
// signal labels always use the 11-wide layout.
const char* Label(const Design& design, int side, int pin, int n) {
  if (design.LabelMode) return SignalLabels[side == 0 ? pin : kMaxPins + pin];
  const char* const* table = PinNumberTable(design.DeviceType);
  if (table == nullptr) return "";
  return table[side == 0 ? pin : n + pin];
}

int ColumnX(int k) { return 90 + kPitch * k; }  // k counted from the left
int RowY(int i) { return 15 + kPitch * i; }

const Image& IconFor(const Image (&icons)[kPinModeCount], uint8_t mode) {
  return icons[mode < kPinModeCount ? mode : static_cast<uint8_t>(pmOpen)];
}

}  // namespace

void DrawGrid(AppContext& ctx) {
  Canvas& canvas = ctx.platform.Graphics();
  canvas.SetColor(Role(ctx.scheme.GridColour));
  const int n = ViewSize(ctx.design);
  MouseShow(ctx.platform, false);

  for (int i = 0; i < n; ++i) canvas.Line(70, RowY(i), 60 + kPitch * n, RowY(i));
  for (int k = 0; k < n; ++k) canvas.Line(ColumnX(k), 15, ColumnX(k), 5 + kPitch * n);

  // Xor, so the frame stays visible where it crosses the grid lines.
  canvas.SetWriteMode(WriteMode::Xor);
  canvas.SetLineThickness(3);
  canvas.SetColor(Role(ctx.scheme.FrameColour));
  canvas.Rectangle(80, 5, 70 + kPitch * n, kPitch * n - 5);
  canvas.SetWriteMode(WriteMode::Copy);
  canvas.SetLineThickness(1);

  canvas.SetColor(kLabelColour);
  canvas.SetTextStyle(FontId::Small, TextDirection::Horizontal, 6);
  for (int i = 0; i < n; ++i) canvas.OutTextXY(0, 5 + kPitch * i, Label(ctx.design, 0, i, n));
  for (int k = 0; k < n; ++k) {
    const int j = n - 1 - k;
    canvas.OutTextXY(80 + kPitch * k, 45 + kPitch * n, Label(ctx.design, 1, j, n));
  }
  MouseShow(ctx.platform, true);
}

void DrawMatrix(AppContext& ctx) {
  Canvas& canvas = ctx.platform.Graphics();
  const Design& design = ctx.design;
  const int n = ViewSize(design);
  MouseShow(ctx.platform, false);

  for (int i = 0; i < n; ++i) {
    canvas.PutImage(30, 5 + kPitch * i, IconFor(ctx.icons.HorizontalIcons, design.PinModes[0][i]));
  }
  for (int k = 0; k < n; ++k) {
    const int j = n - 1 - k;
    canvas.PutImage(80 + kPitch * k, 5 + kPitch * n, IconFor(ctx.icons.VerticalIcons, design.PinModes[1][j]));
  }

  // An open crossing gets a ring in the background colour, which wipes the
  // ring of an earlier connection.
  canvas.SetWriteMode(WriteMode::Copy);
  canvas.SetLineThickness(1);
  const uint8_t connected = Role(ctx.scheme.ForeColour);
  const uint8_t open = Role(ctx.scheme.BackColour);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      const int j = n - 1 - k;
      canvas.SetColor(design.Matrix[i][j] != 0 ? open : connected);
      canvas.Circle(ColumnX(k), RowY(i), 3);
    }
  }
  MouseShow(ctx.platform, true);
}

}  // namespace gds
