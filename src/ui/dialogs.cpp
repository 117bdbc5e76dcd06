#include "ui/dialogs.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "design/design.h"
#include "mouse/mouse.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

constexpr int kBarTop = 400;

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kExtendedPrefix = 0;

void SetTriplex(Canvas& canvas, int size) { canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, size); }

// Left edge of a message centred on the screen in the current text style.
// Half the width is taken without remainder; a text wider than the screen
// starts at the left edge rather than wrapping round to far off screen.
int CentredX(const Canvas& canvas, std::string_view text) {
  const unsigned half = static_cast<unsigned>(canvas.TextWidth(text)) / 2;
  return half >= 320 ? 0 : static_cast<int>(320 - half);
}

// A button of a dialog: frame, fill up to the frame, caption on top. The
// frames of all buttons come first, so one fill cannot leak into another.
struct DialogButton {
  int x1, y1, x2, y2;
  int seed_x, seed_y;
  int caption_x, caption_y;
  const char* caption;
};
constexpr DialogButton kOkButton{270, 450, 370, 479, 280, 451, 305, 450, "OK"};
constexpr DialogButton kYesButton{230, 450, 315, 479, 280, 451, 250, 450, "YES"};
constexpr DialogButton kNoButton{325, 450, 410, 479, 380, 451, 350, 450, "NO"};

template <size_t N>
void DrawButtons(AppContext& ctx, const DialogButton* const (&buttons)[N]) {
  Canvas& canvas = ctx.platform.Graphics();
  const uint8_t fore = Role(ctx.scheme.ForeColour);
  canvas.SetColor(fore);
  for (const DialogButton* b : buttons) canvas.Rectangle(b->x1, b->y1, b->x2, b->y2);
  for (const DialogButton* b : buttons) canvas.FloodFill(b->seed_x, b->seed_y, fore);
  for (const DialogButton* b : buttons) canvas.OutTextXY(b->caption_x, b->caption_y, b->caption);
}

// Polls until the left button was pressed with the pointer, at the time of
// the poll, strictly inside x_min..x_max and below y_min (the pointer never
// goes below the bar). Keys typed meanwhile are thrown away. Returns the x.
uint16_t WaitForClickIn(AppContext& ctx, uint16_t x_min, uint16_t x_max, uint16_t y_min) {
  for (;;) {
    FlushKeys(ctx);
    if (!MouseClicked(ctx.platform, 0)) continue;
    const uint16_t x = MouseX(ctx.platform);
    const uint16_t y = MouseY(ctx.platform);
    if (x > x_min && x < x_max && y > y_min) return x;
  }
}

// Message, question and busy texts share the top line of the bar.
void ShowCentred(AppContext& ctx, std::string_view text) {
  Canvas& canvas = ctx.platform.Graphics();
  canvas.OutTextXY(CentredX(canvas, text), kBarTop, text);
}

// The opening of a notice or a question: the beep, the cleared bar and the
// centred text, drawn with the pointer hidden (the caller draws its buttons
// and shows the pointer).
void OpenAnsweredDialog(AppContext& ctx, std::string_view text, int size) {
  Canvas& canvas = ctx.platform.Graphics();
  Beep(ctx);
  canvas.SetColor(Role(ctx.scheme.TextColour));
  SetTriplex(canvas, size);
  canvas.SetFillStyleSolid(Role(ctx.scheme.ButtonColour));
  ClearMessageBar(ctx);
  MouseShow(ctx.platform, false);
  ShowCentred(ctx, text);
}

}  // namespace

void Beep(AppContext& ctx) {
  ctx.platform.ToneOn(800);
  ctx.platform.DelayMs(50);
  ctx.platform.ToneOff();
}

void FlushKeys(AppContext& ctx) {
  while (ctx.platform.KeyAvailable()) ctx.platform.ReadKey();
}

void ShowNotice(AppContext& ctx, std::string_view message) {
  OpenAnsweredDialog(ctx, message, 2);
  DrawButtons(ctx, {&kOkButton});
  MouseShow(ctx.platform, true);

  WaitForClickIn(ctx, 270, 370, 450);

  ClearMessageBar(ctx);
  DrawControlPanel(ctx);
}

bool AskYesNo(AppContext& ctx, std::string_view question) {
  OpenAnsweredDialog(ctx, question, 3);
  DrawButtons(ctx, {&kYesButton, &kNoButton});
  MouseShow(ctx.platform, true);

  // One band from the YES frame's outer edge to the NO frame's: the YES
  // frame's right edge and the gap between the buttons answer NO.
  const uint16_t x = WaitForClickIn(ctx, 230, 410, 450);
  const bool yes = x < 315;

  ClearMessageBar(ctx);
  DrawControlPanel(ctx);
  return yes;
}

void ShowBusy(AppContext& ctx, std::string_view message) {
  Canvas& canvas = ctx.platform.Graphics();
  canvas.SetColor(Role(ctx.scheme.TextColour));
  SetTriplex(canvas, 2);
  MouseShow(ctx.platform, false);
  ClearMessageBar(ctx);
  ShowCentred(ctx, message);
  MouseShow(ctx.platform, true);
}

std::string ReadLine(AppContext& ctx, std::string_view prompt, uint8_t max_length) {
  Canvas& canvas = ctx.platform.Graphics();
  canvas.SetColor(Role(ctx.scheme.TextColour));
  SetTriplex(canvas, 1);
  MouseShow(ctx.platform, false);
  ClearMessageBar(ctx);
  std::string line;

  canvas.OutTextXY(10, 425, prompt);
  // The input area starts right after the prompt. A prompt reaching the
  // right edge would turn the area inside out, and the canvas would then
  // keep the whole screen as the area to clear: keep at least a column.
  const int area_x = std::min(10 + canvas.TextWidth(prompt), kScreenWidth - 1);
  canvas.SetViewPort(area_x, 425, kScreenWidth - 1, kScreenHeight - 1);

  canvas.SetColor(Role(ctx.scheme.ForeColour));
  // Keys typed before the prompt appeared are not part of the answer.
  FlushKeys(ctx);

  uint8_t key = 0;
  do {
    canvas.ClearViewPort();
    canvas.OutTextXY(0, 0, line);
    key = ctx.platform.ReadKey();
    if (key == kExtendedPrefix) {
      ctx.platform.ReadKey();  // arrows, function keys: nothing to type
    }
    if (key == kKeyBackspace) {
      if (!line.empty()) line.pop_back();
    } else if (line.size() < max_length && key >= 32) {
      line.push_back(static_cast<char>(key));
    }
  } while (key != kKeyEnter && key != kKeyEsc);
  if (key == kKeyEsc) line.clear();

  canvas.SetViewPort(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  MouseShow(ctx.platform, true);
  return line;
}

void EditId(AppContext& ctx) {
  constexpr std::string_view kPrompt = "Enter a four character ID code : ";
  Canvas& canvas = ctx.platform.Graphics();
  FlushKeys(ctx);
  canvas.SetColor(Role(ctx.scheme.TextColour));
  SetTriplex(canvas, 3);
  ClearMessageBar(ctx);
  MouseShow(ctx.platform, false);

  // The old ID is not shown: every cell starts blank, and a cell only ever
  // goes from blank to a character, so drawing over the last text is clean.
  char cells[4] = {' ', ' ', ' ', ' '};
  for (int k = 0; k < 4; ++k) {
    std::string text(kPrompt);
    text.append(cells, sizeof cells);
    canvas.OutTextXY(50, 425, text);
    // Every code read fills a cell, Enter and an extended key's prefix too.
    const uint8_t code = ctx.platform.ReadKey();
    cells[k] = static_cast<char>(code);
    for (int b = 0; b < 8; ++b) ctx.design.IdBits[8 * k + b] = static_cast<uint8_t>((code >> b) & 1u);
  }

  MouseShow(ctx.platform, true);
  ClearMessageBar(ctx);
  ctx.design.Changed = true;
  DrawControlPanel(ctx);
}

}  // namespace gds
