// SPDX-License-Identifier: GPL-3.0-or-later
// Another cable while the program runs (the web page's choice): swapped in
// between commands only, with the design, its changed flag and its undo
// steps kept, and only the title block's cable line drawn again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/cable_switch.h"
#include "app/session.h"
#include "ui/layout.h"

namespace gds::test {
namespace {

// A cable that names itself and keeps the chip size of each command.
class NamedPort final : public Cable {
 public:
  explicit NamedPort(std::string name, std::vector<int>* commands = nullptr)
      : name_(std::move(name)), commands_(commands) {}
  void Set(LineSet, bool) override {}
  LineSample Read() override { return kFloatingSample; }
  // Only the name "absent" reports a closed device, so a test can tell from Opened() which port a
  // forwarded call reached.
  bool Opened() const override { return name_ != "absent"; }
  std::string Identity() const override { return name_ + "-serial"; }
  std::string Describe() const override { return "Cable: " + name_; }
  void BeginCommand(int chip_size) override {
    // The vector belongs to the test and is reached by pointer, so the record can still be read
    // after a swap has replaced this port. It must outlive the port.
    if (commands_ != nullptr) commands_->push_back(chip_size);
  }

 private:
  std::string name_;
  std::vector<int>* commands_;
};

TEST(SwitchableCable, SwapsOnlyBetweenCommands) {
  std::vector<int> first_commands;
  SwitchableCable cable(std::make_unique<NamedPort>("first", &first_commands));
  cable.BeginCommand(18);
  // BeginCommand(18) is still open here, so the swap is refused and Describe() still answers from
  // the first port.
  EXPECT_FALSE(cable.Swap(std::make_unique<NamedPort>("absent"))) << "swapped while a command held the cable";
  EXPECT_EQ(cable.Describe(), "Cable: first");
  cable.EndCommand();
  EXPECT_EQ(first_commands, std::vector<int>{18});
  // A null cable is refused even between commands, and the port in place stays: "first" still
  // reports itself open.
  EXPECT_FALSE(cable.Swap(nullptr));
  EXPECT_TRUE(cable.Opened());
  // Swap does not require the new cable to be open: "absent" is accepted, and Opened() then turns
  // false.
  EXPECT_TRUE(cable.Swap(std::make_unique<NamedPort>("absent")));
  EXPECT_EQ(cable.Describe(), "Cable: absent");
  EXPECT_EQ(cable.Identity(), "absent-serial");
  EXPECT_FALSE(cable.Opened());
}

std::vector<uint8_t> PixelsOutside(const Canvas& canvas, const layout::Rect& hole) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Both corners belong to the rectangle: x1 = 10 and x2 = 12 leave out three columns, 10, 11
      // and 12. GetImage below is given the same corners.
      const bool in_hole = x >= hole.x1 && x <= hole.x2 && y >= hole.y1 && y <= hole.y2;
      if (!in_hole) out.push_back(canvas.ScreenPixel(x, y));
    }
  }
  return out;
}

TEST(EditLoop, AnotherCableKeepsTheDesignAndRedrawsOnlyTheCableLine) {
  Session s;
  SwitchableCable cable(std::make_unique<NamedPort>("first"));
  s.ctx->link.cable = &cable;  // what the title block names
  std::vector<std::string> asked;
  s.ctx->change_cable = [&](const std::string& name) {
    // The name is recorded before the decision, so a refused request shows up in `asked` too. For
    // "refused" the && stops early and Swap is never called.
    asked.push_back(name);
    return name != "refused" && cable.Swap(std::make_unique<NamedPort>(name));
  };
  std::vector<uint8_t> before, after;
  Image line_before, line_after;
  const layout::Rect line = layout::kCableLineArea;
  size_t undo_before = 0;
  s.platform.Queue(Click(90, 15));
  // Taken after the click, so whatever the click drew or added to the undo steps is already in the
  // reference state.
  s.platform.Queue(Probe([&] {
    before = PixelsOutside(s.ctx->platform.Graphics(), layout::kCableLineArea);
    line_before = s.ctx->platform.Graphics().GetImage(line.x1, line.y1, line.x2, line.y2);
    undo_before = s.ctx->history.UndoCount();
  }));
  s.platform.Queue(AskForCable("refused"));
  s.platform.Queue(AskForCable("other"));
  s.platform.Queue({});  // polls with nothing done: the loop takes the request
  s.platform.Queue({});
  s.platform.Queue(Probe([&] {
    after = PixelsOutside(s.ctx->platform.Graphics(), layout::kCableLineArea);
    line_after = s.ctx->platform.Graphics().GetImage(line.x1, line.y1, line.x2, line.y2);
  }));
  s.Run();
  // The second probe comes last in the script; unless the script ran to its end, the comparisons
  // below would use empty captures.
  ASSERT_TRUE(s.script_ended);
  EXPECT_EQ(asked, (std::vector<std::string>{"refused", "other"}));
  EXPECT_EQ(cable.Describe(), "Cable: other");
  EXPECT_TRUE(s.ctx->design.Changed);
  EXPECT_EQ(s.ctx->history.UndoCount(), undo_before);
  EXPECT_TRUE(before == after) << "the screen changed outside the cable line";
  EXPECT_FALSE(line_before.pixels == line_after.pixels) << "the cable line was not drawn again";
}

}  // namespace
}  // namespace gds::test
