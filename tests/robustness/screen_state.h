// SPDX-License-Identifier: GPL-3.0-or-later
// Tells from the screen alone which wait the program is in: the main loop
// (button bar on screen), a notice or a question (and which one, by its
// text), the file-name prompt or the ID entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/context.h"
#include "pc/gfx/canvas.h"

namespace gds::test {

enum class Wait : uint8_t { MainLoop, Notice, Question, LineEditor, IdEntry, Unknown };

inline const char* WaitName(Wait wait) {
  switch (wait) {
    case Wait::MainLoop: return "main loop";
    case Wait::Notice: return "notice";
    case Wait::Question: return "question";
    case Wait::LineEditor: return "file-name prompt";
    case Wait::IdEntry: return "ID entry";
    case Wait::Unknown: break;
  }
  return "unknown";
}

// Every text a notice or a question can show.
inline std::vector<std::string> NoticeTexts() {
  std::vector<std::string> texts = {
      "No RIZ Idavavariz or ISP cable is attached.",
      "Invalid ID. Cannot read device. Check power & connections.",
      "Device Verifies OK.",
      "Device FAILED verify.",
      "File saved OK.",
      "Invalid filename or path. Cannot save file.",
      "Error writing file. File not saved.",
      "File not found.",
      "Error opening file.",
      "Invalid design file. Cannot load file.",
      "File loaded OK.",
  };
  for (const char* name : {"ispGDS22", "ispGDS18", "ispGDS14", "Unknown"}) {
    texts.push_back(std::string("Device ID (") + name + ") does not match current device type.");
  }
  return texts;
}

inline std::vector<std::string> QuestionTexts() {
  return {
      "Read Device ?",
      "Data has been changed. Read data anyway ?",
      "Program Device ?",
      "Data has been changed. Program device anyway ?",
      "Clear Device ?",
      "Changing device size will clear data, continue ?",
      "QUIT Program ?",
      "Data has changed. QUIT anyway ?",
      "File already exists, overwrite ?",
  };
}

constexpr std::string_view kFileNamePrompt = "Filename (no .EXT) : ";
constexpr std::string_view kIdPrompt = "Enter a four character ID code : ";

struct ScreenState {
  Wait wait = Wait::Unknown;
  const std::string* text = nullptr;  // notices and questions
};

class ScreenReader {
 public:
  explicit ScreenReader(const ColourScheme& scheme) : scheme_(scheme) {
    for (const std::string& text : NoticeTexts()) AddText(text, 2);
    for (const std::string& text : QuestionTexts()) AddText(text, 3);
    // The prompts are compared left of where the typed text starts.
    Canvas prompt = BlankBar();
    prompt.SetColor(static_cast<uint8_t>(scheme_.TextColour));
    prompt.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
    prompt.OutTextXY(10, 425, kFileNamePrompt);
    file_prompt_right_ = 10 + prompt.TextWidth(kFileNamePrompt);
    file_prompt_ = std::make_unique<Canvas>(prompt);
    Canvas id = BlankBar();
    id.SetColor(static_cast<uint8_t>(scheme_.TextColour));
    id.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
    id.OutTextXY(50, 425, std::string(kIdPrompt) + "    ");
    // A few columns short of the first cell, whatever glyph it shows.
    id_prompt_right_ = 50 + id.TextWidth(kIdPrompt) - 4;
    id_prompt_ = std::make_unique<Canvas>(id);
  }

  ScreenState Read(const Canvas& screen) {
    const uint8_t fore = static_cast<uint8_t>(scheme_.ForeColour);
    auto at = [&](int x, int y) { return screen.ScreenPixel(x, y); };
    // The top left corner of the Read button: its frame and its fill.
    if (at(1, 401) == scheme_.ButtonColour && at(0, 400) == fore) return {Wait::MainLoop, nullptr};
    const bool yes_no = at(230, 465) == fore && at(315, 465) == fore && at(325, 465) == fore && at(410, 465) == fore;
    const bool ok = !yes_no && at(270, 465) == fore && at(370, 465) == fore && at(320, 450) == fore;
    if (yes_no || ok) return {yes_no ? Wait::Question : Wait::Notice, TextOf(screen, yes_no ? 3 : 2)};
    if (SameArea(screen, *file_prompt_, 0, 400, file_prompt_right_ - 1, kScreenHeight - 1)) {
      return {Wait::LineEditor, nullptr};
    }
    if (SameArea(screen, *id_prompt_, 0, 400, id_prompt_right_ - 1, kScreenHeight - 1)) return {Wait::IdEntry, nullptr};
    return {Wait::Unknown, nullptr};
  }

 private:
  struct Known {
    std::string text;
    int size;
    std::unique_ptr<Canvas> canvas;
  };

  Canvas BlankBar() const {
    Canvas canvas;
    canvas.SetBkColor(static_cast<uint8_t>(scheme_.BackColour));
    canvas.ClearDevice();
    return canvas;
  }

  void AddText(const std::string& text, int size) {
    Canvas canvas = BlankBar();
    canvas.SetColor(static_cast<uint8_t>(scheme_.TextColour));
    canvas.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, size);
    const unsigned half = static_cast<unsigned>(canvas.TextWidth(text)) / 2;
    canvas.OutTextXY(half >= 320 ? 0 : static_cast<int>(320 - half), 400, text);
    known_.push_back({text, size, std::make_unique<Canvas>(canvas)});
  }

  static bool SameArea(const Canvas& a, const Canvas& b, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        if (a.ScreenPixel(x, y) != b.ScreenPixel(x, y)) return false;
      }
    }
    return true;
  }

  // The text line of the bar, above the dialog buttons; looked up by a hash
  // of its pixels, so each dialog is matched against the texts only once.
  const std::string* TextOf(const Canvas& screen, int size) {
    uint64_t hash = 1469598103934665603ull ^ static_cast<uint64_t>(size);
    const uint8_t* pixels = screen.Pixels();
    for (int i = 400 * kScreenWidth; i < 450 * kScreenWidth; ++i) hash = (hash ^ pixels[i]) * 1099511628211ull;
    const auto cached = by_hash_.find(hash);
    if (cached != by_hash_.end()) return cached->second;
    const std::string* found = nullptr;
    for (const Known& known : known_) {
      if (known.size == size && SameArea(screen, *known.canvas, 0, 400, kScreenWidth - 1, 449)) found = &known.text;
    }
    by_hash_[hash] = found;
    return found;
  }

  ColourScheme scheme_;
  std::vector<Known> known_;
  std::unique_ptr<Canvas> file_prompt_;
  std::unique_ptr<Canvas> id_prompt_;
  int file_prompt_right_ = 0;
  int id_prompt_right_ = 0;
  std::unordered_map<uint64_t, const std::string*> by_hash_;
};

}  // namespace gds::test
