// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design_diff.h"

#include <algorithm>
#include <map>

#include "core/design_text.h"
#include "core/device.h"

namespace gds {
namespace {

constexpr const char* kSideLetters = "AB";

std::string Label(int side, int pin) { return kSideLetters[side] + std::to_string(pin); }

bool Differ(int a, int b, Compared compared) {
  return compared == Compared::AsStored ? a != b : (a != 0) != (b != 0);
}

using LinesByKey = std::map<std::string, std::string>;

LinesByKey LinesOf(const Design& design) {
  LinesByKey lines;
  for (DesignTextLine& line : DesignTextLines(design)) lines.emplace(std::move(line.key), std::move(line.text));
  return lines;
}

std::optional<std::string> LineOf(const LinesByKey& lines, const std::string& key) {
  const auto found = lines.find(key);
  if (found == lines.end()) return std::nullopt;
  return found->second;
}

// Files each change where it belongs, with its text form's lines.
class Collector {
 public:
  Collector(const Design& a, const Design& b, Compared compared, DesignDiff& diff)
      : a_(LinesOf(a)), b_(LinesOf(b)), compared_(compared), diff_(diff) {}

  // `programmed` and `stored`: whether the two sides differ as the chip
  // would hold them, and as bytes.
  void Add(DesignChange change, bool programmed, bool stored) {
    if (!programmed && !stored) return;
    if (!change.key.empty()) {
      change.a_line = LineOf(a_, change.key);
      change.b_line = LineOf(b_, change.key);
    }
    const bool counts = programmed || compared_ == Compared::AsStored;
    (counts ? diff_.changes : diff_.stored_only).push_back(std::move(change));
  }

 private:
  LinesByKey a_, b_;
  Compared compared_;
  DesignDiff& diff_;
};

// Whether the design read from `image` gives back cell r, c when it is
// built again, as the comparison counts a cell.
bool Holds(const FuseImage& image, const FuseImage& rebuilt, int r, int c, Compared compared) {
  return !Differ(image[r][c], rebuilt[r][c], compared);
}

int Shown(uint8_t cell, Compared compared) { return compared == Compared::AsStored ? cell : (cell != 0 ? 1 : 0); }

}  // namespace

DesignDiff CompareImages(int16_t a_type, const FuseImage& a, int16_t b_type, const FuseImage& b, Compared compared) {
  DesignDiff diff;
  const Design da = DesignOfImage(a_type, a);
  const Design db = DesignOfImage(b_type, b);
  Collector collect(da, db, compared, diff);
  if (a_type != b_type) {
    collect.Add({.kind = ChangeKind::Device, .a = a_type, .b = b_type, .key = "device"}, true, true);
    return diff;
  }
  const int n = ActiveSize(da);
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      const int va = da.Matrix[row][column], vb = db.Matrix[row][column];
      collect.Add({.kind = ChangeKind::Crossing,
                   .pin = row,
                   .column = column,
                   .a = va,
                   .b = vb,
                   .key = "crossing " + Label(0, row) + " " + Label(1, column)},
                  Differ(va, vb, Compared::AsProgrammed), va != vb);
    }
  }
  for (int side = 0; side < kSides; ++side) {
    for (int pin = 0; pin < n; ++pin) {
      const int ma = da.PinModes[side][pin], mb = db.PinModes[side][pin];  // decoded: 0..5
      collect.Add({.kind = ChangeKind::PinMode, .side = side, .pin = pin, .a = ma, .b = mb, .key = "pin " + Label(side, pin)},
                  ma != mb, ma != mb);
    }
  }
  for (int k = 0; k < kIdCharacters; ++k) {
    const int ca = PackBits(&da.IdBits[8 * k]), cb = PackBits(&db.IdBits[8 * k]);
    collect.Add({.kind = ChangeKind::IdCharacter, .pin = k, .a = ca, .b = cb, .key = "id"}, ca != cb, ca != cb);
  }
  // An ID bit's byte other than 0 and 1 has a line of its own; a plain
  // bit is the ID characters' business.
  for (int bit = 0; bit < kIdBitCount; ++bit) {
    const int va = da.IdBits[bit], vb = db.IdBits[bit];
    if (va == vb || std::max(va, vb) <= 1) continue;
    collect.Add({.kind = ChangeKind::IdBit, .pin = bit, .a = va, .b = vb, .key = "idbit " + std::to_string(bit)},
                Differ(va, vb, Compared::AsProgrammed), true);
  }
  // A differing cell that both designs give back when built again is one
  // of the facts above; any other no design fact shows.
  const FuseImage ra = BuildFuseMap(da), rb = BuildFuseMap(db);
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      if (!Differ(a[r][c], b[r][c], compared)) continue;
      if (Holds(a, ra, r, c, compared) && Holds(b, rb, r, c, compared)) continue;
      diff.changes.push_back(
          {.kind = ChangeKind::Cell, .row = r, .cell = c, .a = Shown(a[r][c], compared), .b = Shown(b[r][c], compared)});
    }
  }
  return diff;
}

DesignDiff CompareDesigns(const Design& a, const Design& b, Compared compared) {
  return CompareImages(a.DeviceType, BuildFuseMap(a), b.DeviceType, BuildFuseMap(b), compared);
}

std::vector<DesignChange> DifferingCells(const FuseImage& a, const FuseImage& b, Compared compared) {
  std::vector<DesignChange> cells;
  for (int r = 0; r < kFuseRows; ++r) {
    for (int c = 0; c < kFuseCells; ++c) {
      if (!Differ(a[r][c], b[r][c], compared)) continue;
      cells.push_back(
          {.kind = ChangeKind::Cell, .row = r, .cell = c, .a = Shown(a[r][c], compared), .b = Shown(b[r][c], compared)});
    }
  }
  return cells;
}

std::vector<DesignDifference> TextDifferences(const std::vector<DesignChange>& changes) {
  // The text form's order of facts; the changes keep each kind's own order,
  // which is the text form's within the kind.
  const auto rank = [](ChangeKind kind) {
    switch (kind) {
      case ChangeKind::Device:
        return 0;
      case ChangeKind::IdCharacter:
        return 1;
      case ChangeKind::PinMode:
        return 2;
      case ChangeKind::Crossing:
        return 3;
      case ChangeKind::IdBit:
        return 4;
      case ChangeKind::Cell:
        break;
    }
    return 5;
  };
  std::vector<const DesignChange*> ordered;
  for (const DesignChange& change : changes) {
    if (!change.key.empty()) ordered.push_back(&change);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const DesignChange* x, const DesignChange* y) { return rank(x->kind) < rank(y->kind); });
  std::vector<DesignDifference> lines;
  for (const DesignChange* change : ordered) {
    if (!lines.empty() && lines.back().key == change->key) continue;  // the ID's characters share a line
    lines.push_back({change->key, change->a_line, change->b_line});
  }
  return lines;
}

}  // namespace gds
