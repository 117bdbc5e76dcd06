// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/design.h"
#include "pc/mouse.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace gds {
namespace {

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kExtendedPrefix = 0;

void SetTriplex(Canvas& canvas, int size) { canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, size); }

// Left edge of a message centred on the screen in the current text style.
// Half the width is taken without remainder; a text wider than the screen
// starts at the left edge rather than wrapping round to far off screen.
int CentredX(const Canvas& canvas, std::string_view text) {
  constexpr unsigned kCentre = kScreenWidth / 2;
  const unsigned half = static_cast<unsigned>(canvas.TextWidth(text)) / 2;
  return half >= kCentre ? 0 : static_cast<int>(kCentre - half);
}

// The frames of all buttons of a dialog come first, so one fill cannot
// leak into another.
template <size_t N>
void DrawButtons(const ScreenView& view, const layout::DialogButton* const (&buttons)[N]) {
  Canvas& canvas = view.platform.Graphics();
  const uint8_t fore = Role(view.scheme.ForeColour);
  canvas.SetColor(fore);
  for (const layout::DialogButton* b : buttons) canvas.Rectangle(b->frame.x1, b->frame.y1, b->frame.x2, b->frame.y2);
  for (const layout::DialogButton* b : buttons) canvas.FloodFill(b->fill_seed.x, b->fill_seed.y, fore);
  for (const layout::DialogButton* b : buttons) canvas.OutTextXY(b->caption_at.x, b->caption_at.y, b->caption);
}

// Polls until the left button was pressed with the pointer, at the time of
// the poll, where `accepts` says yes (the pointer never goes below the bar),
// or until a key that `key_answer` takes (a plain character or control code;
// extended keys, whose scan codes can look like letters, are never taken).
// Every other key is thrown away, and so is every key typed before the
// dialog was on the screen, so that a key meant for something else never
// answers a question it did not see. Returns the answer.
template <typename Accept, typename KeyAnswer>
auto WaitForAnswer(const ScreenView& view, Accept accepts, KeyAnswer key_answer) {
  FlushKeys(view);
  for (;;) {
    while (view.platform.KeyAvailable()) {
      const KeyStroke key = view.platform.ReadKeyStroke();
      if (key.extended) continue;
      if (auto answer = key_answer(key.code)) return *answer;
    }
    if (!MouseClicked(view.platform, 0)) continue;
    const uint16_t x = MouseX(view.platform);
    const uint16_t y = MouseY(view.platform);
    if (auto answer = accepts(x, y)) return *answer;
  }
}

// Message, question and busy texts share the top line of the bar.
void ShowCentred(const ScreenView& view, std::string_view text) {
  Canvas& canvas = view.platform.Graphics();
  canvas.OutTextXY(CentredX(canvas, text), layout::kMessageTextY, text);
}

// The opening of a notice or a question: the beep, the cleared bar and the
// centred text, drawn with the pointer hidden (the caller draws its buttons
// and shows the pointer).
void OpenAnsweredDialog(const ScreenView& view, std::string_view text, int size) {
  Canvas& canvas = view.platform.Graphics();
  view.platform.SetScreenOwner(ScreenOwner::Dialog);
  Beep(view);
  canvas.SetColor(Role(view.scheme.TextColour));
  SetTriplex(canvas, size);
  canvas.SetFillStyleSolid(Role(view.scheme.ButtonColour));
  ClearMessageBar(view);
  MouseShow(view.platform, false);
  ShowCentred(view, text);
}

}  // namespace

void Beep(const ScreenView& view) {
  view.platform.ToneOn(800);
  view.platform.DelayMs(50);
  view.platform.ToneOff();
}

void FlushKeys(const ScreenView& view) {
  while (view.platform.KeyAvailable()) view.platform.ReadKey();
}

void ShowNotice(const ScreenView& view, std::string_view message) {
  OpenAnsweredDialog(view, message, 2);
  DrawButtons(view, {&layout::kOkButton});
  MouseShow(view.platform, true);

  // Enter, Space and Esc close a notice as OK does.
  WaitForAnswer(
      view, [](int x, int y) { return layout::OkAt(x, y) ? std::optional<bool>(true) : std::nullopt; },
      [](uint8_t code) {
        return code == kKeyEnter || code == ' ' || code == kKeyEsc ? std::optional<bool>(true) : std::nullopt;
      });

  ClearMessageBar(view);
  DrawControlPanel(view);
}

bool NoticeFits(const ScreenView& view, std::string_view message) {
  Canvas& canvas = view.platform.Graphics();
  SetTriplex(canvas, 2);
  return canvas.TextWidth(message) <= kScreenWidth;
}

bool AskYesNo(const ScreenView& view, std::string_view question) {
  OpenAnsweredDialog(view, question, 3);
  DrawButtons(view, {&layout::kYesButton, &layout::kNoButton});
  MouseShow(view.platform, true);

  // Y answers YES, N and Esc NO. Enter and Space answer nothing: a key
  // that was meant for the editor must never program or clear a chip.
  const bool yes = WaitForAnswer(view, layout::AnswerAt, [](uint8_t code) -> std::optional<bool> {
    if (code == 'y' || code == 'Y') return true;
    if (code == 'n' || code == 'N' || code == kKeyEsc) return false;
    return std::nullopt;
  });

  ClearMessageBar(view);
  DrawControlPanel(view);
  return yes;
}

void ShowBusy(const ScreenView& view, std::string_view message) {
  Canvas& canvas = view.platform.Graphics();
  // A command at work: leaving now would cut it short.
  view.platform.SetScreenOwner(ScreenOwner::Command);
  canvas.SetColor(Role(view.scheme.TextColour));
  SetTriplex(canvas, 2);
  MouseShow(view.platform, false);
  ClearMessageBar(view);
  ShowCentred(view, message);
  MouseShow(view.platform, true);
}

std::string ReadLine(const ScreenView& view, std::string_view prompt, uint8_t max_length) {
  Canvas& canvas = view.platform.Graphics();
  view.platform.SetScreenOwner(ScreenOwner::Dialog);
  canvas.SetColor(Role(view.scheme.TextColour));
  SetTriplex(canvas, 1);
  MouseShow(view.platform, false);
  ClearMessageBar(view);
  std::string line;

  canvas.OutTextXY(layout::kPromptAt.x, layout::kPromptAt.y, prompt);
  // The input area starts right after the prompt. A prompt reaching the
  // right edge would turn the area inside out, and the canvas would then
  // keep the whole screen as the area to clear: keep at least a column.
  const int area_x = std::min(layout::kPromptAt.x + canvas.TextWidth(prompt), kScreenWidth - 1);
  canvas.SetViewPort(area_x, layout::kPromptAt.y, kScreenWidth - 1, kScreenHeight - 1);

  canvas.SetColor(Role(view.scheme.ForeColour));
  // Keys typed before the prompt appeared are not part of the answer.
  FlushKeys(view);

  uint8_t key = 0;
  do {
    canvas.ClearViewPort();
    canvas.OutTextXY(0, 0, line);
    key = view.platform.ReadKey();
    if (key == kExtendedPrefix) {
      view.platform.ReadKey();  // arrows, function keys: nothing to type
    }
    if (key == kKeyBackspace) {
      if (!line.empty()) line.pop_back();
    } else if (line.size() < max_length && key >= 32) {
      line.push_back(static_cast<char>(key));
    }
  } while (key != kKeyEnter && key != kKeyEsc);
  if (key == kKeyEsc) line.clear();

  canvas.SetViewPort(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  MouseShow(view.platform, true);
  return line;
}

void EditId(const ScreenView& view, Design& design) {
  constexpr std::string_view kPrompt = "Enter a four character ID code : ";
  Canvas& canvas = view.platform.Graphics();
  view.platform.SetScreenOwner(ScreenOwner::Dialog);
  FlushKeys(view);
  canvas.SetColor(Role(view.scheme.TextColour));
  SetTriplex(canvas, 3);
  ClearMessageBar(view);
  MouseShow(view.platform, false);

  // The old ID is not shown: every cell starts blank, and a cell only ever
  // goes from blank to a character, so drawing over the last text is clean.
  char cells[kIdCharacters] = {' ', ' ', ' ', ' '};
  for (int k = 0; k < kIdCharacters; ++k) {
    std::string text(kPrompt);
    text.append(cells, sizeof cells);
    canvas.OutTextXY(layout::kIdEntryAt.x, layout::kIdEntryAt.y, text);
    // Every code read fills a cell, Enter and an extended key's prefix too.
    const uint8_t code = view.platform.ReadKey();
    cells[k] = static_cast<char>(code);
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = static_cast<uint8_t>((code >> b) & 1u);
  }

  MouseShow(view.platform, true);
  ClearMessageBar(view);
  design.Changed = true;
  DrawControlPanel(view);
}

}  // namespace gds
