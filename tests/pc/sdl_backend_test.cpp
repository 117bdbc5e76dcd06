// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL backend on SDL's dummy video and audio drivers: a real window
// object, framebuffer or renderer and event queue, without a display.
// Input is pushed into SDL's queue, the way the desktop delivers it. What
// the picture looks like is checked on both ways of showing it: the window
// surface and SDL's (software) renderer.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/mouse.h"
#include "pc/sdl/frame.h"
#include "pc/sdl/sdl_platform.h"

namespace gds {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void UseDrivers(const char* video, const char* audio) {
  setenv("SDL_VIDEODRIVER", video, 1);
  setenv("SDL_AUDIODRIVER", audio, 1);
}

class SdlBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(SdlOptions{"2"}); }

  void Open(SdlOptions options) {
    UseDrivers("dummy", "dummy");
    platform = std::make_unique<SdlPlatform>(std::move(options));
    const int opened = platform->OpenGraphics();
    ASSERT_EQ(opened, 0) << platform->GraphErrorText(opened);
    ASSERT_EQ(platform->Scale(), 2);
    ASSERT_TRUE(MouseReset(*platform));
  }

  SDL_Window* Window() { return SDL_GetWindowFromID(platform->WindowId()); }

  // A position in window pixels, as the desktop reports it.
  void PushButton(Uint32 type, int window_x, int window_y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = platform->WindowId();
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = window_x;
    event.button.y = window_y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void PushMotion(int window_x, int window_y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = platform->WindowId();
    event.motion.x = window_x;
    event.motion.y = window_y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void PushKey(SDL_Keycode key, Uint16 mods = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = platform->WindowId();
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mods;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void PushText(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = platform->WindowId();
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void PushType(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  // Every key waiting; the idle poll that finds none is woken.
  std::vector<uint8_t> TakeKeys() {
    std::vector<uint8_t> keys;
    platform->Wake();
    while (platform->KeyAvailable()) {
      keys.push_back(platform->ReadKey());
      platform->Wake();
    }
    return keys;
  }

  // Polls as a waiting loop does for a little longer than one display
  // refresh, by which time any change has been shown. An idle poll blocks
  // until an event, so each one is woken.
  void Settle() {
    const auto until = Clock::now() + std::chrono::milliseconds(40);
    while (Clock::now() < until) {
      platform->Wake();
      platform->KeyAvailable();
    }
    platform->Wake();
    platform->KeyAvailable();  // one poll surely a refresh after the last picture
  }

  // What the window shows at a canvas pixel (the top-left output pixel of
  // its 2x2 block), while the picture fills the window.
  uint32_t Shown(int x, int y) {
    std::vector<uint32_t> rgb;
    int width = 0, height = 0;
    EXPECT_TRUE(platform->ReadShownPixels(rgb, width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
    if (rgb.size() != 1280u * 960u) return 0xDEAD;
    return rgb[static_cast<size_t>(2 * y) * 1280 + static_cast<size_t>(2 * x)];
  }

  // The whole window against what it must show: the canvas, with the
  // pointer over it when given, `scale` times larger at (left, top), black
  // around it. Names the first pixel that differs.
  void ExpectWindowShows(int width, int height, int scale, int left, int top, std::optional<CanvasPoint> pointer) {
    std::vector<uint8_t> frame(platform->Graphics().Pixels(),
                               platform->Graphics().Pixels() + kScreenWidth * kScreenHeight);
    if (pointer) StampPointer(frame.data(), pointer->x, pointer->y);
    std::vector<uint32_t> rgb;
    int shown_width = 0, shown_height = 0;
    ASSERT_TRUE(platform->ReadShownPixels(rgb, shown_width, shown_height));
    ASSERT_EQ(shown_width, width);
    ASSERT_EQ(shown_height, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int cx = x - left < 0 ? -1 : (x - left) / scale;
        const int cy = y - top < 0 ? -1 : (y - top) / scale;
        const bool on_picture = cx >= 0 && cy >= 0 && cx < kScreenWidth && cy < kScreenHeight;
        const uint32_t expected =
            on_picture ? kVgaPalette[frame[static_cast<size_t>(cy) * kScreenWidth + static_cast<size_t>(cx)] & 0x0F]
                       : 0;
        const uint32_t actual = rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        if (actual != expected) {
          FAIL() << "window pixel (" << x << ", " << y << ") is " << std::hex << actual << ", not " << expected
                 << (on_picture ? " (canvas pixel " + std::to_string(cx) + ", " + std::to_string(cy) + ")"
                                : std::string(" (margin)"));
        }
      }
    }
  }

  std::unique_ptr<SdlPlatform> platform;
};

// The same, on each of the two ways the window shows its picture.
class SdlPictureTest : public SdlBackendTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { Open(SdlOptions{"2", GetParam()}); }
};

INSTANTIATE_TEST_SUITE_P(BothPaths, SdlPictureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) {
                           return path.param ? "Renderer" : "WindowSurface";
                         });

TEST_P(SdlPictureTest, ShowsTheCanvasScaledWithThePointerOverItButNotInIt) {
  Canvas& canvas = platform->Graphics();
  canvas.SetBkColor(1);
  canvas.ClearDevice();
  canvas.PutPixel(10, 10, 14);
  MouseShow(*platform, true);
  PushMotion(400, 300);  // window pixels: canvas (200, 150)
  Settle();
  EXPECT_EQ(MouseX(*platform), 200);
  EXPECT_EQ(MouseY(*platform), 150);

  EXPECT_EQ(Shown(10, 10), kVgaPalette[14]);
  EXPECT_EQ(Shown(300, 300), kVgaPalette[1]);
  EXPECT_EQ(Shown(200, 150), 0x000000u) << "the pointer's outline at its tip";
  EXPECT_EQ(Shown(203, 156), 0xFFFFFFu) << "inside the pointer";
  EXPECT_EQ(canvas.ScreenPixel(203, 156), 1) << "the pointer is never drawn into the canvas";

  MouseShow(*platform, false);
  Settle();
  EXPECT_EQ(Shown(203, 156), kVgaPalette[1]) << "hidden again";
}

TEST_F(SdlBackendTest, PressesAreCountedWithTheirCanvasPosition) {
  PushButton(SDL_MOUSEBUTTONDOWN, 200, 100);
  PushButton(SDL_MOUSEBUTTONUP, 200, 100);
  PushButton(SDL_MOUSEBUTTONDOWN, 202, 104, SDL_BUTTON_RIGHT);
  uint16_t count = 0, x = 0, y = 0;
  MousePressInfo(*platform, 0, count, x, y);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  platform->Wake();  // the poll that finds no press would wait for one
  EXPECT_FALSE(MouseClicked(*platform, 0)) << "the right button does not count for the left";
  MousePressInfo(*platform, 1, count, x, y);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x, 101);
  EXPECT_EQ(y, 52);
}

TEST_F(SdlBackendTest, KeysArriveOnceEach) {
  PushKey(SDLK_a);  // a typed character: key-down and text
  PushText("a");
  PushKey(SDLK_a, KMOD_LALT);  // Alt+A, which some desktops also give as text
  PushText("a");
  PushKey(SDLK_UP);
  PushText("\xC3\xA9");
  PushKey(SDLK_RETURN);
  EXPECT_EQ(TakeKeys(), (std::vector<uint8_t>{'a', 0, 30, 0, 72, 0xE9, 13}));
}

TEST_F(SdlBackendTest, PrintScreenSavesTheCanvasWithoutThePointerAndIsNoKey) {
  const fs::path old_dir = fs::current_path();
  std::string dir_template = (fs::temp_directory_path() / "gds-shot-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const fs::path dir = dir_template;
  fs::current_path(dir);

  Canvas& canvas = platform->Graphics();
  canvas.PutPixel(320, 240, 12);
  MouseShow(*platform, true);  // the pointer stands right on that pixel
  PushKey(SDLK_PRINTSCREEN);
  EXPECT_TRUE(TakeKeys().empty());
  canvas.PutPixel(0, 0, 9);  // after the shot: not in it
  PushKey(SDLK_PRINTSCREEN);
  EXPECT_TRUE(TakeKeys().empty());
  const std::vector<uint8_t> at_second_shot(canvas.Pixels(), canvas.Pixels() + kScreenWidth * kScreenHeight);
  std::vector<uint8_t> at_first_shot = at_second_shot;
  at_first_shot[0] = 0;
  platform.reset();  // the files are written in the background, all of them by now

  std::vector<uint8_t> saved, saved_second;
  int width = 0, height = 0;
  const bool read = ReadPng("gdsedit-1.png", saved, width, height);
  const bool second = ReadPng("gdsedit-2.png", saved_second, width, height);
  fs::current_path(old_dir);
  fs::remove_all(dir);

  ASSERT_TRUE(read);
  ASSERT_TRUE(second) << "the next free number";
  ASSERT_EQ(width, kScreenWidth);
  ASSERT_EQ(height, kScreenHeight);
  EXPECT_TRUE(saved == at_first_shot) << "the canvas as it was at the key press, without the pointer";
  EXPECT_TRUE(saved_second == at_second_shot);
}

TEST_F(SdlBackendTest, ShortcutKeysCarryTheirModifiers) {
  PushKey(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
  PushText("Z");  // what some desktops send along, and must not count
  PushKey(SDLK_F1);
  PushText("a");
  MouseClicked(*platform, 0);
  ASSERT_TRUE(platform->KeyAvailable());
  EXPECT_EQ(platform->ReadKeyStroke(), (KeyStroke{26, key_mod::kCtrl | key_mod::kShift, false}));
  EXPECT_EQ(platform->ReadKeyStroke(), (KeyStroke{scan::kF1, 0, true}));
  EXPECT_EQ(platform->ReadKeyStroke(), (KeyStroke{'a', 0, false}));
}

TEST_F(SdlBackendTest, ADroppedFileWaitsForTheProgram) {
  SDL_Event event{};
  event.type = SDL_DROPFILE;
  event.drop.windowID = platform->WindowId();
  event.drop.file = SDL_strdup("/home/u/d\xC3\xA9sign.GDS");  // SDL frees it with the event
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  MouseClicked(*platform, 0);
  EXPECT_EQ(platform->TakeDroppedFile(), std::optional<std::string>("/home/u/d\xC3\xA9sign.GDS"));
}

TEST_F(SdlBackendTest, TheTitleGoesToTheWindowAndSurvivesReopening) {
  SDL_Window* window = SDL_GetWindowFromID(platform->WindowId());
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Vantrel Editor/Prog.");
  platform->SetTitle("d\xC3\xA9sign.GDS * - Vantrel Editor/Prog.");
  EXPECT_STREQ(SDL_GetWindowTitle(window), "d\xC3\xA9sign.GDS * - Vantrel Editor/Prog.");
  platform->CloseGraphics();
  ASSERT_EQ(platform->OpenGraphics(), 0);
  window = SDL_GetWindowFromID(platform->WindowId());
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "d\xC3\xA9sign.GDS * - Vantrel Editor/Prog.");
}

TEST_F(SdlBackendTest, TheCloseButtonOnlyRequestsClosing) {
  for (const Uint32 type : {static_cast<Uint32>(SDL_QUIT), static_cast<Uint32>(SDL_WINDOWEVENT)}) {
    SCOPED_TRACE(type == SDL_QUIT ? "SDL_QUIT" : "window close");
    if (type == SDL_WINDOWEVENT) {
      SDL_Event event{};
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = platform->WindowId();
      event.window.event = SDL_WINDOWEVENT_CLOSE;
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    } else {
      PushType(type);
    }
    MouseClicked(*platform, 0);
    EXPECT_TRUE(platform->TakeCloseRequest());
    EXPECT_FALSE(platform->TakeCloseRequest());
  }
  EXPECT_NE(platform->WindowId(), 0u) << "the window is still open";
}

TEST_P(SdlPictureTest, WaitsTakeInputAndShowChangesWithoutGettingShorter) {
  PushButton(SDL_MOUSEBUTTONDOWN, 20, 20);
  platform->Graphics().PutPixel(5, 5, 10);  // a busy message, as it were
  const auto start = Clock::now();
  for (int i = 0; i < 120; ++i) platform->DelayMs(1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(120));

  MouseRegisters press{5, 0, 0, 0};
  platform->Mouse().Call(press);  // straight to the driver: no poll on the way
  EXPECT_EQ(press.bx, 1) << "the press made during the waits was counted";
  EXPECT_EQ(Shown(5, 5), kVgaPalette[10]) << "the change was shown during the waits";
}

// Small changes one after the other: only the changed parts are sent to
// the display, and none may be missed.
TEST_P(SdlPictureTest, ShowsEveryChangeWhereverItIs) {
  Canvas& canvas = platform->Graphics();
  MouseShow(*platform, true);
  struct Step {
    const char* what;
    int x, y;  // a pixel set, in canvas pixels
    int pointer_x, pointer_y;
  };
  const Step steps[] = {
      {"a pixel in a corner", 639, 479, 100, 100},
      {"a pixel at the origin", 0, 0, 101, 100},
      {"beside the pointer, which moved", 120, 100, 300, 200},
      {"under the pointer", 300, 200, 300, 200},
      {"the pointer at the edge, partly off the picture", 5, 5, 635, 470},
  };
  uint8_t colour = 9;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    canvas.PutPixel(step.x, step.y, colour++);
    PushMotion(2 * step.pointer_x, 2 * step.pointer_y);
    Settle();
    ExpectWindowShows(1280, 960, 2, 0, 0, CanvasPoint{MouseX(*platform), MouseY(*platform)});
  }
  canvas.SetColor(14);
  canvas.Rectangle(40, 40, 600, 440);  // a large change
  MouseShow(*platform, false);
  Settle();
  ExpectWindowShows(1280, 960, 2, 0, 0, std::nullopt);
}

// The picture and the click mapping follow the window's real size, and the
// margins are nobody's: a press there is no click, and our pointer leaves
// the picture instead of sticking to its edge.
TEST_P(SdlPictureTest, ThePictureFollowsTheWindowsSizeAndTheMarginsTakeNoClicks) {
  Canvas& canvas = platform->Graphics();
  canvas.PutPixel(10, 10, 14);
  MouseShow(*platform, true);
  SDL_SetWindowSize(Window(), 1500, 1000);  // scale 2, the picture at (110, 20)
  Settle();
  EXPECT_EQ(platform->Scale(), 2);
  PushMotion(110 + 2 * 200, 20 + 2 * 150);
  Settle();
  ExpectWindowShows(1500, 1000, 2, 110, 20, CanvasPoint{200, 150});

  PushMotion(1450, 990);  // in the margin, below and right of the picture
  PushButton(SDL_MOUSEBUTTONDOWN, 1450, 990);
  PushButton(SDL_MOUSEBUTTONUP, 1450, 990);
  Settle();
  platform->Wake();  // the poll that finds no press would wait for one
  EXPECT_FALSE(MouseClicked(*platform, 0)) << "a press in the margin";
  EXPECT_EQ(MouseX(*platform), 200) << "the driver's pointer stays where it was";
  ExpectWindowShows(1500, 1000, 2, 110, 20, std::nullopt);

  PushButton(SDL_MOUSEBUTTONDOWN, 110 + 2 * 60 + 1, 20 + 2 * 417 + 1);  // the Read button
  uint16_t count = 0, x = 0, y = 0;
  MousePressInfo(*platform, 0, count, x, y);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 417);

  SDL_SetWindowSize(Window(), 1300, 970);  // a little larger than twice the picture
  Settle();
  ExpectWindowShows(1300, 970, 2, 10, 5, CanvasPoint{60, 417});
}

TEST_P(SdlPictureTest, FullScreenLetterboxesAtTheLargestFactorAndComesBack) {
  platform->Graphics().PutPixel(10, 10, 14);
  PushKey(SDLK_RETURN, KMOD_LALT);
  EXPECT_TRUE(TakeKeys().empty()) << "Alt+Enter is the window's";
  Settle();
  // The dummy display is 1024x768: scale 1, in the middle.
  EXPECT_EQ(platform->Scale(), 1);
  ExpectWindowShows(1024, 768, 1, 192, 144, std::nullopt);
  PushKey(SDLK_RETURN, KMOD_LALT);
  Settle();
  EXPECT_EQ(platform->Scale(), 2);
  ExpectWindowShows(1280, 960, 2, 0, 0, std::nullopt);
}

TEST_F(SdlBackendTest, ZoomKeysChangeTheWindowsScaleAndReachNoOneElse) {
  struct Step {
    const char* what;
    SDL_Keycode key;
    Uint16 mods;
    int scale;
  };
  // GDS_SCALE=2 on the dummy 1024x768 display, where only 1 fits.
  const Step steps[] = {
      {"Ctrl+Minus", SDLK_MINUS, KMOD_LCTRL, 1},
      {"Ctrl+Minus at 1", SDLK_KP_MINUS, KMOD_RCTRL, 1},
      {"Ctrl+Plus, with no room for 2", SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, 1},
      {"Ctrl+0: the starting scale", SDLK_0, KMOD_LCTRL, 2},
      {"Ctrl+Plus on the keypad, still no room", SDLK_KP_PLUS, KMOD_LCTRL, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    PushKey(step.key, step.mods);
    PushText("+");  // what a desktop may also report
    EXPECT_TRUE(TakeKeys().empty());
    Settle();
    EXPECT_EQ(platform->Scale(), step.scale);
    int width = 0, height = 0;
    SDL_GetWindowSize(Window(), &width, &height);
    EXPECT_EQ(width, kScreenWidth * step.scale);
    EXPECT_EQ(height, kScreenHeight * step.scale);
  }
  PushKey(SDLK_RETURN, KMOD_LALT);
  PushKey(SDLK_MINUS, KMOD_LCTRL);
  Settle();
  int width = 0;
  SDL_GetWindowSize(Window(), &width, nullptr);
  EXPECT_EQ(width, 1024) << "full screen stays full screen";
}

// The idle poll blocks until something happens; Wake, from another thread,
// is such a thing (the program's signal handling uses it). Polls first
// until the window's own first events are taken.
void ExpectAWakeFromAnotherThreadEndsABlockedIdlePoll(SdlPlatform& platform) {
  const auto settled = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < settled) {
    platform.Wake();
    platform.KeyAvailable();
  }
  std::atomic<bool> woken{false};
  Clock::time_point woken_at;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    woken_at = Clock::now();
    woken = true;
    platform.Wake();
  });
  int polls = 0;
  while (!woken) {
    platform.KeyAvailable();
    ++polls;
  }
  const auto returned_at = Clock::now();
  waker.join();
  EXPECT_LE(polls, 3) << "idle polls that return with nothing having happened";
  EXPECT_LT(returned_at - woken_at, std::chrono::milliseconds(250)) << "the wake ended the poll";
}

TEST_F(SdlBackendTest, AWakeFromAnotherThreadEndsABlockedIdlePoll) {
  ExpectAWakeFromAnotherThreadEndsABlockedIdlePoll(*platform);
}

// The same on a real X server, where the idle poll waits on the X
// connection itself (CTest runs this one under xvfb-run too).
TEST(SdlOnX11, AWakeFromAnotherThreadEndsABlockedIdlePoll) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server: run under xvfb-run";
  UseDrivers("x11", "dummy");
  SdlPlatform platform(SdlOptions{"1"});
  ASSERT_TRUE(MouseReset(platform));
  const int opened = platform.OpenGraphics();
  ASSERT_EQ(opened, 0) << platform.GraphErrorText(opened);
  ExpectAWakeFromAnotherThreadEndsABlockedIdlePoll(platform);
}

// GDS_VERBOSE=1 says which way the picture is shown, in one line.
TEST(SdlGraphics, SaysWhichWayThePictureIsShownWhenAskedTo) {
  struct Case {
    SdlOptions options;
    const char* expected;  // at the start of the line
  };
  const Case cases[] = {
      {SdlOptions{"1", false, true}, "Window: the picture is shown through the window surface ("},
      {SdlOptions{"1", true, true}, "Window: the picture is shown through SDL's software renderer (GDS_PRESENT=renderer)"},
      {SdlOptions{"1", false, false}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    UseDrivers("dummy", "dummy");
    SdlPlatform platform(c.options);
    ::testing::internal::CaptureStderr();
    const int opened = platform.OpenGraphics();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(said.rfind(c.expected, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), *c.expected != '\0' ? 1 : 0) << said;
  }
}

// A signal is taken on another thread, which asks the program to end: its
// event must wake an idle poll that sleeps until the next event, and every
// poll and wait from then on unwinds the program.
TEST_F(SdlBackendTest, AnEndAskedForFromAnotherThreadWakesThePollAndEndsEveryPollAndWait) {
  std::thread watcher([this] { platform->RequestEnd(EndCause::Signal, SIGTERM); });
  watcher.join();
  SDL_Event event{};
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 1)
      << "no event in SDL's queue to end a sleeping poll";
  try {
    MouseClicked(*platform, 0);
    ADD_FAILURE() << "the poll did not end the program";
  } catch (const EndRequested& end) {
    EXPECT_EQ(end.cause, EndCause::Signal);
    EXPECT_EQ(end.signal_number, SIGTERM);
  }
  EXPECT_THROW(platform->DelayMs(1), EndRequested);
  EXPECT_THROW(platform->KeyAvailable(), EndRequested);
  // Once the window is closed there is no queue to wake, and nothing breaks.
  platform->CloseGraphics();
  platform->Wake();
}

// A cable that queues its waits (the USB adapter) does not sleep on the
// platform: between its transfers it only waits for nothing, and the
// window must still take its events and show what changed.
TEST_F(SdlBackendTest, WaitsForNothingBetweenTransfersKeepTheWindowAlive) {
  PushButton(SDL_MOUSEBUTTONDOWN, 30, 30);
  platform->Graphics().PutPixel(6, 6, 12);
  for (int transfer = 0; transfer < 10; ++transfer) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a transfer on the USB bus
    platform->DelayMs(0);
  }
  MouseRegisters press{5, 0, 0, 0};
  platform->Mouse().Call(press);
  EXPECT_EQ(press.bx, 1) << "the press made during the transfers was counted";
  EXPECT_EQ(Shown(6, 6), kVgaPalette[12]) << "the change was shown between the transfers";
}

TEST(SdlGraphics, FailsCleanlyWithoutAUsableVideoDriver) {
  UseDrivers("no-such-driver", "no-such-driver");
  SdlPlatform platform;
  const int code = platform.OpenGraphics();
  EXPECT_LT(code, 0);
  const std::string text = platform.GraphErrorText(code);
  EXPECT_EQ(text.rfind("Graphics hardware not detected (", 0), 0u) << text;
  EXPECT_GT(text.size(), std::strlen("Graphics hardware not detected ()")) << "SDL's reason is given";
  EXPECT_EQ(platform.Scale(), 0);
  // Everything else goes on working without a window.
  EXPECT_FALSE(platform.KeyAvailable());
  platform.DelayMs(1);
  platform.ToneOn(800);
  EXPECT_FALSE(platform.SpeakerOpen());
  platform.ToneOff();
  platform.CloseGraphics();
}

// With no display SDL would fall back on a driver that draws into memory:
// the editor must refuse that rather than run where nobody sees it.
TEST(SdlGraphics, FailsWithoutADisplayRatherThanRunUnseen) {
  UseDrivers("dummy", "dummy");
  unsetenv("SDL_VIDEODRIVER");
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
  for (Saved& s : saved) {
    if (const char* v = getenv(s.name)) s = {s.name, v, true};
    unsetenv(s.name);
  }
  SdlPlatform platform;
  const int code = platform.OpenGraphics();
  for (const Saved& s : saved) {
    if (s.set) setenv(s.name, s.value.c_str(), 1);
  }
  if (code == 0) {
    const std::string driver = SDL_GetCurrentVideoDriver();
    EXPECT_TRUE(driver != "offscreen" && driver != "dummy") << "opened on " << driver;
    GTEST_SKIP() << "this machine has a display without X11 or Wayland: " << driver;
  }
  EXPECT_EQ(platform.GraphErrorText(code), "Graphics hardware not detected (No available video device)");
}

TEST(SdlSpeaker, OpensLazilyAndNeverFails) {
  struct Case {
    const char* audio_driver;
    bool opens;
  };
  for (const Case& c : {Case{"dummy", true}, Case{"no-such-driver", false}}) {
    SCOPED_TRACE(c.audio_driver);
    UseDrivers("dummy", c.audio_driver);
    SdlPlatform platform;
    EXPECT_FALSE(platform.SpeakerOpen()) << "nothing is opened before the first tone";
    platform.ToneOn(800);
    platform.DelayMs(5);
    platform.ToneOff();
    platform.ToneOn(440);
    platform.ToneOff();
    EXPECT_EQ(platform.SpeakerOpen(), c.opens);
  }
}

TEST(SdlGraphics, ClosingAndOpeningAgainGivesAFreshScreen) {
  UseDrivers("dummy", "dummy");
  SdlPlatform platform;
  ASSERT_EQ(platform.OpenGraphics(), 0);
  platform.Graphics().PutPixel(1, 1, 9);
  platform.CloseGraphics();
  EXPECT_EQ(platform.WindowId(), 0u);
  EXPECT_FALSE(platform.KeyAvailable());
  ASSERT_EQ(platform.OpenGraphics(), 0);
  EXPECT_EQ(platform.Graphics().ScreenPixel(1, 1), 0);
}

}  // namespace
}  // namespace gds
