// SPDX-License-Identifier: GPL-3.0-or-later
// The headless platform's contract with the tests that drive the program:
// one scripted batch per idle poll, the virtual clock, what it records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/mouse.h"
#include "pc/headless/headless_platform.h"

namespace gds {
namespace {

TEST(HeadlessPolling, KeyAvailableDeliversTheNextBatchOnlyWhenNothingIsWaiting) {
  HeadlessPlatform platform;
  platform.Queue(Keys("ab"));
  platform.Queue(Keys("c"));
  EXPECT_FALSE(platform.KeyAvailable()) << "the batch arrives at this idle poll, for the next one to see";
  EXPECT_EQ(platform.PendingBatches(), 1u);
  EXPECT_TRUE(platform.KeyAvailable());
  EXPECT_EQ(platform.ReadKey(), 'a');
  EXPECT_TRUE(platform.KeyAvailable());
  EXPECT_EQ(platform.PendingBatches(), 1u) << "a poll that finds a key is not idle";
  EXPECT_EQ(platform.IdlePolls(), 1u);
}

TEST(HeadlessPolling, ReadKeyWaitsThroughEmptyBatchesAndKeepsTheOrderOfABatch) {
  HeadlessPlatform platform;
  platform.QueueEmpty();
  platform.QueueEmpty();
  platform.Queue(Then(Then(Keys("Hi\r"), ExtendedKey(scan::kUp)), Key(27)));
  std::vector<uint8_t> codes;
  for (int i = 0; i < 6; ++i) codes.push_back(platform.ReadKey());
  EXPECT_EQ(codes, (std::vector<uint8_t>{'H', 'i', 13, 0, scan::kUp, 27}));
  EXPECT_EQ(platform.IdlePolls(), 3u);
}

TEST(HeadlessPolling, AUsedUpScriptEndsAtTheNextIdlePoll) {
  HeadlessPlatform platform;
  platform.Queue(Keys("x"));
  EXPECT_EQ(platform.ReadKey(), 'x');
  EXPECT_THROW(platform.ReadKey(), ScriptEnded);
  EXPECT_THROW(platform.KeyAvailable(), ScriptEnded);
  MouseReset(platform);
  MouseShow(platform, true);
  EXPECT_EQ(MouseX(platform), 320) << "calls that are not polls never end the script";
  EXPECT_THROW(MouseClicked(platform, 0), ScriptEnded);
}

// A click delivered by a mouse poll is seen by the next mouse poll: the
// keyboard poll between them is not idle while that press waits.
TEST(HeadlessPolling, PollsAreIdleOnlyWhenNothingWaitsForTheProgram) {
  HeadlessPlatform platform;
  MouseReset(platform);
  platform.Queue(Click(100, 200));
  platform.Queue(Click(300, 400));
  EXPECT_FALSE(platform.KeyAvailable());    // idle: nothing at all
  EXPECT_FALSE(platform.KeyAvailable());    // not idle: a press waits
  EXPECT_TRUE(MouseClicked(platform, 0));   // not idle: it found the press
  EXPECT_EQ(platform.PendingBatches(), 1u);
  EXPECT_EQ(MouseX(platform), 100);
  EXPECT_EQ(MouseY(platform), 200);
  EXPECT_FALSE(MouseClicked(platform, 0));  // idle: the second click arrives
  EXPECT_FALSE(platform.KeyAvailable());
  EXPECT_EQ(platform.IdlePolls(), 2u);
  EXPECT_TRUE(MouseClicked(platform, 0));
  EXPECT_EQ(MouseX(platform), 300);
  EXPECT_THROW(platform.KeyAvailable(), ScriptEnded);
}

// The main loop takes a close request after its mouse poll: that poll is
// not idle while one waits, so the close is handled before the next batch.
// A dialog, which never takes it, still gets its batches from its keyboard
// polls.
TEST(HeadlessPolling, AWaitingCloseRequestMakesTheMousePollBusy) {
  HeadlessPlatform platform;
  MouseReset(platform);
  platform.Queue(CloseWindow());
  platform.Queue(Click(10, 10));
  EXPECT_FALSE(platform.KeyAvailable());   // idle: the close arrives
  EXPECT_FALSE(MouseClicked(platform, 0));  // not idle: the close waits
  EXPECT_EQ(platform.PendingBatches(), 1u);
  EXPECT_FALSE(platform.KeyAvailable());   // idle all the same: the click arrives
  EXPECT_TRUE(MouseClicked(platform, 0));
  EXPECT_TRUE(platform.TakeCloseRequest());
  EXPECT_THROW(MouseClicked(platform, 0), ScriptEnded);
}

TEST(HeadlessPolling, ProbesRunWhenTheirBatchIsDeliveredAndMayQueueMore) {
  HeadlessPlatform platform;
  std::vector<std::string> seen;
  platform.Queue(Then(Keys("a"), Probe([&] {
                        seen.push_back("probe");
                        platform.Queue(Keys("b"));
                      })));
  EXPECT_EQ(platform.ReadKey(), 'a');
  EXPECT_EQ(seen, std::vector<std::string>{"probe"});
  EXPECT_EQ(platform.ReadKey(), 'b');
}

TEST(HeadlessPolling, TheCloseRequestStaysUntilTaken) {
  HeadlessPlatform platform;
  platform.Queue(Then(CloseWindow(), Keys("q")));
  EXPECT_EQ(platform.ReadKey(), 'q');
  EXPECT_TRUE(platform.CloseRequested());
  EXPECT_TRUE(platform.CloseRequested());
  EXPECT_TRUE(platform.TakeCloseRequest());
  EXPECT_FALSE(platform.CloseRequested());
  EXPECT_FALSE(platform.TakeCloseRequest());
}

// A key that came in with a keyboard poll keeps the mouse poll after it
// busy, so the main loop looks at it before the next batch arrives.
TEST(HeadlessPolling, AWaitingKeyOrDropMakesTheMousePollBusy) {
  for (const InputBatch& first : {CtrlKey('z'), DropFileOnWindow("/tmp/a.GDS")}) {
    HeadlessPlatform platform;
    MouseReset(platform);
    platform.Queue(first);
    platform.Queue(Click(10, 10));
    EXPECT_FALSE(platform.KeyAvailable());     // idle: the key or the drop arrives
    EXPECT_FALSE(MouseClicked(platform, 0));   // not idle: it waits
    EXPECT_EQ(platform.PendingBatches(), 1u);
  }
}

// Keys come with their modifiers; an extended key's two codes are one
// stroke, but only when the keyboard made them so.
TEST(HeadlessKeys, StrokesCarryModifiersAndJoinExtendedKeys) {
  HeadlessPlatform platform;
  platform.Queue(Then(Then(CtrlKey('z', true), ExtendedKey(scan::kF1)), Keys(std::string("\0;x", 3))));
  platform.QueueEmpty();
  EXPECT_EQ(platform.ReadKeyStroke(), (KeyStroke{26, key_mod::kCtrl | key_mod::kShift, false}));
  EXPECT_EQ(platform.ReadKeyStroke(), (KeyStroke{scan::kF1, 0, true}));
  EXPECT_EQ(platform.ReadKeyStroke(), (KeyStroke{0, 0, false}));
  EXPECT_EQ(platform.ReadKeyStroke(), (KeyStroke{';', 0, false}));
  platform.DiscardKeys();
  EXPECT_EQ(platform.IdlePolls(), 1u) << "throwing keys away waits for nothing";
  EXPECT_FALSE(platform.KeyAvailable()) << "the x is gone";
}

TEST(HeadlessDrops, TheFirstDropWaitsUntilTakenLaterOnesAreIgnored) {
  HeadlessPlatform platform;
  platform.Queue(Then(Then(DropFileOnWindow("/a.GDS"), DropFileOnWindow("/b.GDS")), Keys("k")));
  EXPECT_EQ(platform.ReadKey(), 'k');
  EXPECT_TRUE(platform.DropPending());
  EXPECT_EQ(platform.TakeDroppedFile(), std::optional<std::string>("/a.GDS"));
  EXPECT_FALSE(platform.DropPending());
  EXPECT_EQ(platform.TakeDroppedFile(), std::nullopt);
}

TEST(HeadlessClock, WaitsAndIdlePollsAdvanceTheVirtualClock) {
  HeadlessPlatform platform;
  platform.SetIdlePollUs(250);
  platform.DelayMs(70);
  platform.DelayMs(1);
  EXPECT_EQ(platform.NowUs(), 71'000u);
  EXPECT_EQ(platform.TotalDelayMs(), 71u);
  platform.QueueEmpty();
  EXPECT_FALSE(platform.KeyAvailable());
  EXPECT_EQ(platform.NowUs(), 71'250u);
}

TEST(HeadlessRecords, TonesWithTheirTimes) {
  HeadlessPlatform platform;
  platform.ToneOff();  // nothing sounding: nothing recorded
  platform.ToneOn(800);
  platform.DelayMs(50);
  platform.ToneOn(440);  // a new tone ends the one before
  platform.DelayMs(10);
  platform.ToneOff();
  platform.ToneOn(1000);
  ASSERT_EQ(platform.Tones().size(), 3u);
  EXPECT_EQ(platform.Tones()[0].start_us, 0u);
  EXPECT_EQ(platform.Tones()[0].end_us, 50'000u);
  EXPECT_EQ(platform.Tones()[0].frequency_hz, 800u);
  EXPECT_EQ(platform.Tones()[1].start_us, 50'000u);
  EXPECT_EQ(platform.Tones()[1].end_us, 60'000u);
  EXPECT_EQ(platform.Tones()[2].end_us, 0u) << "still sounding";
}

TEST(HeadlessRecords, ConsoleLinesByStream) {
  HeadlessPlatform platform;
  platform.ConsoleWriteLine("No mouse detected.", ConsoleStream::Error);
  platform.ConsoleWriteLine("Normal program termination.", ConsoleStream::Out);
  EXPECT_EQ(platform.ConsoleErr(), std::vector<std::string>{"No mouse detected."});
  EXPECT_EQ(platform.ConsoleOut(), std::vector<std::string>{"Normal program termination."});
}

TEST(HeadlessGraphics, OpensClearedOrFailsWithTheChosenCode) {
  HeadlessPlatform platform;
  platform.Graphics().PutPixel(5, 5, 12);
  EXPECT_EQ(platform.OpenGraphics(), 0);
  EXPECT_TRUE(platform.GraphicsOpen());
  EXPECT_EQ(platform.Graphics().ScreenPixel(5, 5), 0) << "entering graphics clears the screen";
  platform.CloseGraphics();
  EXPECT_FALSE(platform.GraphicsOpen());

  HeadlessPlatform failing;
  failing.FailGraphics(kGraphNotDetected);
  EXPECT_EQ(failing.OpenGraphics(), kGraphNotDetected);
  EXPECT_FALSE(failing.GraphicsOpen());
  EXPECT_EQ(failing.GraphicsOpenCount(), 0);
  EXPECT_EQ(failing.GraphErrorText(kGraphNotDetected), "Graphics hardware not detected");
}

}  // namespace
}  // namespace gds
