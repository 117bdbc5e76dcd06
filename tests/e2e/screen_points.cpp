// SPDX-License-Identifier: GPL-3.0-or-later
// screen_points: writes the points and regions of the screen that the
// real-window sessions click and judge, from the layout module, for both
// drivers (sessions.sh and tests/web/web_test.py). The build runs it into
// screen_points.txt; one line a point, "KEY = VALUES":
//   button NAME = X Y              the ten buttons and the answers Yes No Ok
//   left_pin I = X Y               for every size
//   bottom_pin N PIN = X Y         N pins a side; pins run from right to left
//   crossing N ROW COLUMN = X Y
//   region NAME = X1 Y1 X2 Y2      inclusive, for the comparer's options
// Each point is checked against the layout's own hit test before it is
// written (the event loop's tests hold the hit tests to literal numbers),
// so a point on a frame line or in a gap is a failed build, not a flaky
// session. Exit code 1 on such a point, or when the file cannot be written.
#include <cstdio>
#include <optional>
#include <string>

#include "core/device.h"
#include "ui/layout.h"

namespace {

using gds::layout::Button;
using gds::layout::Point;
using gds::layout::Rect;

struct Named {
  const char* name;  // as the sessions spell it
  Button button;
};
constexpr Named kButtonNames[] = {
    {"Read", Button::Read},         {"Program", Button::Program},   {"Verify", Button::Verify},
    {"Clear", Button::Clear},       {"EditId", Button::EditId},     {"LoadFile", Button::LoadFile},
    {"SaveFile", Button::SaveFile}, {"PinLabel", Button::PinLabel}, {"Device", Button::Device},
    {"Quit", Button::Quit},
};

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}

  void PointLine(const std::string& key, Point at, bool hits) {
    if (!hits) {
      std::fprintf(stderr, "screen_points: %s at (%d, %d) is not inside its own region\n", key.c_str(), at.x, at.y);
      ok_ = false;
    }
    std::fprintf(out_, "%s = %d %d\n", key.c_str(), at.x, at.y);
  }
  void RegionLine(const char* name, const Rect& r) {
    std::fprintf(out_, "region %s = %d %d %d %d\n", name, r.x1, r.y1, r.x2, r.y2);
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* out_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  namespace layout = gds::layout;
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_points OUT.txt\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  Writer w(out);
  std::fprintf(out, "# Made by screen_points from src/ui/layout at build time; not to be edited.\n");

  for (const Named& named : kButtonNames) {
    const Point at = layout::ClickPoint(named.button);
    w.PointLine(std::string("button ") + named.name, at, layout::ButtonAt(at.x, at.y) == named.button);
  }
  const Point yes = layout::ClickPoint(layout::kYesButton);
  const Point no = layout::ClickPoint(layout::kNoButton);
  const Point ok = layout::ClickPoint(layout::kOkButton);
  w.PointLine("button Yes", yes, layout::AnswerAt(yes.x, yes.y) == std::optional<bool>(true));
  w.PointLine("button No", no, layout::AnswerAt(no.x, no.y) == std::optional<bool>(false));
  w.PointLine("button Ok", ok, layout::OkAt(ok.x, ok.y));

  for (int pin = 0; pin < gds::kMaxPins; ++pin) {
    const layout::PinIcon icon{.side = 0, .pin = pin};
    const Point at = layout::ClickPoint(icon, gds::kMaxPins);
    const std::optional<layout::PinIcon> hit = layout::PinIconAt(at.x, at.y, gds::kMaxPins);
    w.PointLine("left_pin " + std::to_string(pin), at, hit && hit->side == 0 && hit->pin == pin);
  }
  for (const gds::Device& device : gds::Devices()) {
    const int n = device.device_type / 2;
    const std::string size = std::to_string(n);
    for (int pin = 0; pin < n; ++pin) {
      const Point at = layout::ClickPoint(layout::PinIcon{.side = 1, .pin = pin}, n);
      const std::optional<layout::PinIcon> hit = layout::PinIconAt(at.x, at.y, n);
      w.PointLine("bottom_pin " + size + " " + std::to_string(pin), at, hit && hit->side == 1 && hit->pin == pin);
    }
    for (int row = 0; row < n; ++row) {
      for (int column = 0; column < n; ++column) {
        const Point at = layout::ClickPoint(layout::Crossing{.row = row, .column = column}, n);
        const std::optional<layout::Crossing> hit = layout::CrossingAt(at.x, at.y, n);
        w.PointLine("crossing " + size + " " + std::to_string(row) + " " + std::to_string(column), at,
                    hit && hit->row == row && hit->column == column);
      }
    }
  }

  w.RegionLine("MESSAGE_BAR", layout::kMessageBar);
  w.RegionLine("CABLE_LINE", layout::kCableLineArea);
  w.RegionLine("STATUS_LINE", layout::kStatusArea);
  const bool written = std::fclose(out) == 0;
  if (!written) std::perror(argv[1]);
  return w.ok() && written ? 0 : 1;
}
