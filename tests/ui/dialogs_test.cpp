// SPDX-License-Identifier: GPL-3.0-or-later
// The message-bar dialogs, answered by scripted input on the headless
// platform. Each scripted batch is what the user does while the program
// waits; a dialog that is still waiting takes the next batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/clicks.h"
#include "support/ui_run.h"
#include "support/screen_probe.h"
#include "ui/dialogs.h"
#include "ui/screen.h"
#include "ui_test_util.h"

namespace gds::test {
namespace {

// Runs the dialogs to their end against queued input and checks what they return, what they draw
// and how many batches they leave unread. A dialog that waits does not come back until its script
// has answered it, so the script is queued before the call, and a look at the screen during the
// wait has to be a probe inside a batch. Many tests put a sure answer last: if that batch is still
// pending afterwards, the input before it did the job. Started gives each case its own platform,
// context and start screen, so nothing carries over between cases.
const InputBatch kClickOk = ClickOk();
const InputBatch kClickYes = ClickYes();
const InputBatch kClickNo = ClickNo();

// A start screen with the pointer shown, as the editor is when a command
// opens a dialog.
struct Started : UiRun {
  explicit Started(const ColourScheme& scheme = kColourScheme) : UiRun(scheme) { DrawStartScreen(Ctx()); }
  void Queue(std::initializer_list<InputBatch> batches) {
    for (const InputBatch& b : batches) platform.Queue(b);
  }
  // For the line editor and the ID entry: they empty the keyboard buffer
  // before they read, and that first poll takes a batch of its own.
  void QueueInput(const std::vector<InputBatch>& batches) {
    platform.QueueEmpty();
    for (const InputBatch& b : batches) platform.Queue(b);
  }
  // Keys left in the buffer from before the dialog, as if typed while the
  // program was busy.
  void LeaveKeys(std::string_view keys) {
    // A queued batch is handed over by a poll. KeyAvailable polls without reading, so the keys end
    // up in the keyboard buffer and the batch is gone from the queue. With an empty string an
    // empty batch is queued and used up, which leaves the later script as it was.
    platform.Queue(Keys(keys));
    platform.KeyAvailable();
  }
  // 0 means the pointer is shown, below 0 that it is hidden. Reading 0 after a dialog shows that
  // its hiding and showing came out even.
  int Level() { return platform.Mouse().VisibilityLevel(); }
};

// Both corners belong to the rectangle: 0, 450 to 639, 479 covers 640 * 30 pixels. The caller
// keeps the rectangle clear of frames drawn in the same colour, or they are counted too.
int CountColour(const Canvas& canvas, uint8_t colour, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) n += canvas.ScreenPixel(x, y) == colour ? 1 : 0;
  }
  return n;
}

// The batch under test is followed by a click that surely closes the notice. If the first click
// closes it, the second stays queued and one batch is pending; if not, the second is used up and
// none is.
TEST(ShowNotice, ClosesOnlyOnAClickInsideOk) {
  struct Case {
    int x, y;
    bool closes;
  };
  // The OK frame runs through x 270 and 370 and y 450, and a click has to be strictly inside: 271
  // and 369 close the notice, 270 and 370 do not.
  const Case cases[] = {
      {271, 451, true}, {369, 460, true}, {300, 465, true},   // inside, down to the pointer's lowest row
      {270, 460, false}, {370, 460, false}, {300, 450, false},  // on the frame: bounds are strict
      {320, 420, false},                                       // on the message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    Started run;
    run.Queue({Click(c.x, c.y), kClickOk});
    ShowNotice(run.Ctx(), "File saved OK.");
    EXPECT_EQ(run.platform.PendingBatches(), c.closes ? 1u : 0u);
    EXPECT_EQ(run.Level(), 0) << "the pointer is shown again";
  }
}

// In x the bands are wider than the drawn buttons: 231 to 314 is YES and 315 to 409 is NO, so the
// right edge of the YES frame and the gap after it answer NO. Outside these bands, or on or above
// y 450, the question goes on waiting.
TEST(AskYesNo, AnswersByTheBandUnderThePointer) {
  enum Answer { Yes, No, Waits };
  struct Case {
    int x, y;
    Answer answer;
  };
  const Case cases[] = {
      {231, 451, Yes}, {280, 460, Yes}, {314, 465, Yes},
      {315, 460, No},  // right edge of the YES frame
      {316, 460, No}, {324, 460, No},  // the gap between the buttons
      {325, 460, No}, {409, 460, No},
      {230, 460, Waits}, {410, 460, Waits}, {300, 450, Waits}, {600, 460, Waits}, {280, 300, Waits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    Started run;
    // The second click answers NO, so a case that should wait also ends in false and cannot be
    // mistaken for a YES.
    run.Queue({Click(c.x, c.y), kClickNo});
    const bool yes = AskYesNo(run.Ctx(), "Clear Device ?");
    EXPECT_EQ(yes, c.answer == Yes);
    // The return value is false both for a NO and for a click that was passed over. The pending
    // count tells them apart: 1 if the first click answered, 0 if the question had to take the
    // second.
    EXPECT_EQ(run.platform.PendingBatches(), c.answer == Waits ? 0u : 1u);
    EXPECT_EQ(run.Level(), 0);
  }
}

// The mouse driver remembers where a press was, but the dialogs look at
// where the pointer is when they notice it.
TEST(DialogWait, TakesThePointerPositionAtThePoll) {
  {
    SCOPED_TRACE("pressed on OK, moved off before the poll");
    Started run;
    // All four events sit in one batch, so they have happened by the time the dialog polls. It
    // then sees a press that was made on OK but a pointer at (100, 200), and has to go on to the
    // second batch.
    run.Queue({{MoveTo(300, 458), LeftPress(), LeftRelease(), MoveTo(100, 200)}, kClickOk});
    ShowNotice(run.Ctx(), "File saved OK.");
    EXPECT_EQ(run.platform.PendingBatches(), 0u) << "the first press was not ignored";
  }
  {
    SCOPED_TRACE("pressed elsewhere, moved onto OK before the poll");
    Started run;
    // The reverse of the block above: the press was off the button, but the pointer is at (300,
    // 458) when the dialog looks, which is inside OK.
    run.Queue({{MoveTo(100, 200), LeftPress(), LeftRelease(), MoveTo(300, 458)}, kClickOk});
    ShowNotice(run.Ctx(), "File saved OK.");
    EXPECT_EQ(run.platform.PendingBatches(), 1u) << "the first press was not taken";
  }
  {
    SCOPED_TRACE("pressed on YES, moved onto NO before the poll");
    Started run;
    // One batch is enough, because either reading of the click gives an answer: x 250, where the
    // press was, would be YES, and x 350, where the pointer ends up, is NO.
    run.Queue({{MoveTo(250, 458), LeftPress(), LeftRelease(), MoveTo(350, 458)}});
    EXPECT_FALSE(AskYesNo(run.Ctx(), "Read Device ?"));
  }
}

TEST(DialogWait, ThrowsAwayOtherKeysAndLeavesTheCloseRequestToTheEditor) {
  for (const bool question : {false, true}) {
    SCOPED_TRACE(question ? "question" : "notice");
    Started run;
    // The polls with nothing done let the dialog poll the keyboard again
    // before it sees the click. None of these keys answers either dialog.
    run.Queue({Keys("abc"), {}, {}, Then(CloseWindow(), question ? kClickYes : kClickOk), Key('z')});
    if (question) {
      EXPECT_TRUE(AskYesNo(run.Ctx(), "QUIT Program ?"));
    } else {
      ShowNotice(run.Ctx(), "File not found.");
    }
    // The z is a batch of its own behind the click, so it is still queued when the dialog returns
    // and arrives with this read. Getting a, b or c here would mean that the dialog had left
    // earlier keys in the buffer.
    EXPECT_EQ(run.platform.ReadKey(), 'z') << "a key typed while the dialog waited is still there";
    // The close request came in the same batch as the answering click. The dialog must neither
    // take it as an answer nor use it up, since the editor looks for it later.
    EXPECT_TRUE(run.platform.CloseRequested());
  }
}

// Y answers YES, N and Esc NO; Enter, Space, Esc close a notice. A question
// takes neither Enter nor Space, so a stray key never programs or clears a
// chip; an extended key whose scan code is a letter's code answers nothing.
TEST(DialogWait, AnswersByKey) {
  enum Answer { Yes, No, Waits };
  struct Case {
    const char* what;
    InputBatch keys;
    Answer question;  // what AskYesNo answers (Waits: the click on NO after it)
    bool closes_notice;
  };
  // An extended key arrives as a zero followed by its scan code. Code 78 is also the letter N, so
  // a dialog that read the second byte as a plain key would answer NO to keypad plus.
  const Case cases[] = {
      {"y", Keys("y"), Yes, false},
      {"Y", Keys("Y"), Yes, false},
      {"n", Keys("n"), No, false},
      {"N", Keys("N"), No, false},
      {"Esc", Key(27), No, true},
      {"Enter", Key(13), Waits, true},
      {"Space", Keys(" "), Waits, true},
      {"Ctrl+Y", Key(25), Waits, false},
      {"keypad plus, scan code 78 as N", ExtendedKey(78), Waits, false},
      {"F10, scan code 68", ExtendedKey(68), Waits, false},
      {"other letters", Keys("xq0"), Waits, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Started run;
      // The empty batch uses up the first poll, so the key comes while the dialog is already
      // waiting and does not count as one left over from before it.
      run.Queue({{}, c.keys, kClickNo});
      const bool yes = AskYesNo(run.Ctx(), "Program Device ?");
      EXPECT_EQ(yes, c.question == Yes);
      // Esc and an ignored key both end in false here, the second through the click on NO. Only
      // the click still being queued proves that the key itself gave the answer.
      EXPECT_EQ(run.platform.PendingBatches(), c.question == Waits ? 0u : 1u);
      EXPECT_EQ(run.Level(), 0) << "the pointer is shown again";
    }
    {
      Started run;
      run.Queue({{}, c.keys, kClickOk});
      ShowNotice(run.Ctx(), "Verifies OK.");
      EXPECT_EQ(run.platform.PendingBatches(), c.closes_notice ? 1u : 0u);
    }
  }
}

// Keys typed before the dialog was on the screen (while a command ran, or
// before its beep) never answer it.
TEST(DialogWait, KeysTypedBeforeTheDialogAnswerNothing) {
  Started run;
  // A y is the telling key: if it were still in the buffer when the question began to read, the
  // answer would be true in place of the false from the click.
  run.LeaveKeys("y");
  run.Queue({kClickNo});
  EXPECT_FALSE(AskYesNo(run.Ctx(), "Clear Device ?"));
  Started notice;
  notice.LeaveKeys("\r");
  notice.Queue({Keys("x"), kClickOk});
  ShowNotice(notice.Ctx(), "File saved OK.");
  // Had the old Enter closed the notice, the click on OK would still be queued. Zero pending means
  // that the notice waited through the x and took the click.
  EXPECT_EQ(notice.platform.PendingBatches(), 0u) << "the Enter from before did not close it";
}

TEST(Beep, Sounds800HzFor50Ms) {
  Started run;
  const uint64_t start_us = run.platform.NowUs();
  Beep(run.Ctx());
  // Has to be an ASSERT: with no tone recorded, the element access on the next line would read
  // past the end of an empty list.
  ASSERT_EQ(run.platform.Tones().size(), 1u);
  const HeadlessPlatform::Tone& tone = run.platform.Tones()[0];
  EXPECT_EQ(tone.frequency_hz, 800u);
  // The start time was read just before the call, so equality also means that no time passes
  // between the call and the tone. The end is then 50 ms, or 50,000 microseconds, later.
  EXPECT_EQ(tone.start_us, start_us);
  EXPECT_EQ(tone.end_us, start_us + 50'000);
}

TEST(Beep, OnlyNoticesAndQuestionsBeep) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything and get their run as
    // an argument. Each one queues just enough input for its dialog to finish.
    void (*run)(Started&);
    size_t tones;
  };
  const Case cases[] = {
      {"notice",
       [](Started& s) {
         s.Queue({kClickOk});
         ShowNotice(s.Ctx(), "File saved OK.");
       },
       1},
      {"question",
       [](Started& s) {
         s.Queue({kClickNo});
         AskYesNo(s.Ctx(), "Read Device ?");
       },
       1},
      {"busy", [](Started& s) { ShowBusy(s.Ctx(), "Saving A.GDS"); }, 0},
      {"line",
       [](Started& s) {
         s.QueueInput({Keys("A\r")});
         ReadLine(s.Ctx(), "Filename (no .EXT) : ", 25);
       },
       0},
      {"ID",
       [](Started& s) {
         s.QueueInput({Keys("ABCD")});
         EditId(s.Ctx(), s.Ctx().design);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started run;
    c.run(run);
    EXPECT_EQ(run.platform.Tones().size(), c.tones);
  }
}

// What the bar shows while a notice or a question waits, and that the
// control panel comes back whole afterwards.
class DialogScreenTest : public ::testing::TestWithParam<NamedScheme> {
 protected:
  DialogScreenTest() : run(GetParam().scheme) {}
  const ColourScheme& Scheme() const { return GetParam().scheme; }
  Started run;
};

TEST_P(DialogScreenTest, NoticeShowsItsMessageAndOkThenGivesBackThePanel) {
  // A copy, not a reference: the dialog draws on the same canvas, and the last check compares the
  // screen with how it was before.
  Canvas before = run.Screen();
  // Set by the probe and checked after the dialog. Without it, a probe that was never reached
  // would skip its checks and the test would still pass.
  bool looked = false;
  run.Queue({Then(Probe([&] {
                    looked = true;
                    EXPECT_TRUE(MessageBarShows(run.Ctx(), "Device Verifies OK.", 2));
                    ExpectPixels(run.Screen(), Scheme(),
                                 {{270, 450, R::Fore, "OK frame"},
                                  {370, 479, R::Fore, "OK frame"},
                                  {280, 451, R::Button, "OK fill"},
                                  {271, 478, R::Button, "OK fill"},
                                  {369, 451, R::Button, "OK fill"},
                                  {269, 460, R::Back, "left of OK"},
                                  {371, 460, R::Back, "right of OK"}});
                    // The rectangle lies well inside the OK fill, away from the frame at x 270 and
                    // 370, so ForeColour found here can only come from the caption. More than 20
                    // pixels asks for some lettering without fixing its exact shape.
                    EXPECT_GT(CountColour(run.Screen(), ColourOf(Scheme(), R::Fore), 300, 451, 340, 478), 20)
                        << "the OK caption";
                    EXPECT_EQ(run.Level(), 0) << "the pointer is shown while the notice waits";
                  }),
                  kClickOk)});
  ShowNotice(run.Ctx(), "Device Verifies OK.");
  EXPECT_TRUE(looked);
  EXPECT_EQ(FirstDifference(run.Screen(), before), "");
}

TEST_P(DialogScreenTest, QuestionShowsYesAndNoThenGivesBackThePanel) {
  Canvas before = run.Screen();
  bool looked = false;
  run.Queue({Then(Probe([&] {
                    looked = true;
                    EXPECT_TRUE(MessageBarShows(run.Ctx(), "Data has changed. QUIT anyway ?", 3));
                    ExpectPixels(run.Screen(), Scheme(),
                                 {{230, 450, R::Fore, "YES frame"},
                                  {315, 479, R::Fore, "YES frame"},
                                  {231, 451, R::Button, "YES fill"},
                                  {314, 478, R::Button, "YES fill"},
                                  {316, 460, R::Back, "gap"},
                                  {324, 460, R::Back, "gap"},
                                  {325, 450, R::Fore, "NO frame"},
                                  {410, 479, R::Fore, "NO frame"},
                                  {326, 451, R::Button, "NO fill"},
                                  {409, 478, R::Button, "NO fill"},
                                  {229, 460, R::Back, "left of YES"},
                                  {411, 460, R::Back, "right of NO"}});
                    // Both rectangles below stay inside their button, 245 to 305 within the YES
                    // fill and 345 to 400 within the NO fill, so the frames, which have the same
                    // colour, are not counted as captions.
                    const uint8_t fore = ColourOf(Scheme(), R::Fore);
                    EXPECT_GT(CountColour(run.Screen(), fore, 245, 451, 305, 478), 20) << "the YES caption";
                    EXPECT_GT(CountColour(run.Screen(), fore, 345, 451, 400, 478), 20) << "the NO caption";
                  }),
                  kClickYes)});
  EXPECT_TRUE(AskYesNo(run.Ctx(), "Data has changed. QUIT anyway ?"));
  EXPECT_TRUE(looked);
  EXPECT_EQ(FirstDifference(run.Screen(), before), "");
}

// The TEST_P bodies above run once for each entry of kSchemes, so a scheme added there is covered
// without a change here.
INSTANTIATE_TEST_SUITE_P(Schemes, DialogScreenTest, ::testing::ValuesIn(kSchemes), SchemeName);

TEST(ShowBusy, LeavesItsMessageAloneOnTheBarAndReturnsAtOnce) {
  Started run;
  // Nothing is queued for this test. An unchanged poll count shows that ShowBusy did not look for
  // input at all, which a command about to start its work relies on.
  const uint64_t polls = run.platform.IdlePolls();
  ShowBusy(run.Ctx(), "Programming Device (ispGDS22)...");
  EXPECT_EQ(run.platform.IdlePolls(), polls);
  EXPECT_TRUE(MessageBarShows(run.Ctx(), "Programming Device (ispGDS22)...", 2));
  // All 640 * 30 pixels from y 450 down must be background, so neither a button nor a part of the
  // message may reach into the button rows.
  EXPECT_EQ(CountColour(run.Screen(), kColourScheme.BackColour, 0, 450, 639, 479), 640 * 30) << "no buttons";
  EXPECT_EQ(run.Level(), 0);
}

TEST(ShowBusy, ATextWiderThanTheScreenStartsAtItsLeftEdge) {
  Started run;
  const std::string wide(60, 'W');
  ShowBusy(run.Ctx(), wide);
  const Canvas& screen = run.Screen();
  // Checks the premise: if 60 letters fitted into 640 pixels, the rest would say nothing about
  // text that is too wide.
  ASSERT_GT(screen.TextWidth(wide), 640);
  EXPECT_GT(CountColour(screen, kColourScheme.TextColour, 0, 400, 12, 449), 0);
  EXPECT_TRUE(MessageBarShows(run.Ctx(), wide, 2));
}

// --- the line editor

TEST(ReadLine, EditsOneLineUntilEnterOrEsc) {
  struct Case {
    const char* what;
    std::vector<InputBatch> script;
    std::string expected;
    // The default lets a case leave the field out; LeaveKeys then puts nothing in the buffer.
    const char* left_before = "";
  };
  // One batch is built up step by step, each Then adding its second argument behind the first. An
  // editor that took the byte after the zero as typed text would return an H in front of the x.
  InputBatch extended_and_tab = ExtendedKey(scan::kUp);  // scan code 72 is also 'H'
  extended_and_tab = Then(extended_and_tab, ExtendedKey(scan::kF1));
  extended_and_tab = Then(extended_and_tab, Key(9));
  extended_and_tab = Then(extended_and_tab, Keys("x\r"));
  // The limit is 25 characters. In the case at the maximum, A to Y fill the line, Z is dropped,
  // Backspace removes the Y and the 9 takes its place, giving A to X and 9. Esc and Enter on an
  // empty line both return an empty string, so a caller cannot tell them apart.
  const Case cases[] = {
      {"plain", {Keys("Design1\r")}, "Design1"},
      {"typed over several waits", {Keys("ab"), Keys("c"), Keys("\r")}, "abc"},
      {"backspace on an empty line", {Then(Key(8), Keys("a\r"))}, "a"},
      {"backspace removes the last", {Then(Keys("abc"), Then(Key(8), Keys("d\r")))}, "abd"},
      {"26th key ignored", {Keys("ABCDEFGHIJKLMNOPQRSTUVWXYZ\r")}, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"backspace at the maximum makes room", {Then(Keys("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Then(Key(8), Keys("9\r")))},
       "ABCDEFGHIJKLMNOPQRSTUVWX9"},
      {"extended keys and Tab do nothing", {extended_and_tab}, "x"},
      {"codes past 127 are typed", {Then(Key(0x82), Key(13))}, "\x82"},
      {"Esc after typing", {Then(Keys("abc"), Key(27))}, ""},
      {"Enter on an empty line", {Keys("\r")}, ""},
      {"keys typed before the prompt", {Keys("ok\r")}, "ok", "zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started run;
    // Has to come before the script is queued. LeaveKeys polls once, and that poll would otherwise
    // take the script's opening empty batch and leave the old keys behind it.
    run.LeaveKeys(c.left_before);
    run.QueueInput(c.script);
    EXPECT_EQ(ReadLine(run.Ctx(), "Filename (no .EXT) : ", 25), c.expected);
    EXPECT_EQ(run.platform.PendingBatches(), 0u);
    EXPECT_EQ(run.Level(), 0);
    EXPECT_EQ(run.Screen().GetViewPort().x1, 0) << "the whole screen is the viewport again";
    EXPECT_EQ(run.Screen().GetViewPort().y1, 0);
  }
}

// The bar as the line editor leaves it after drawing `typed`.
Canvas LineEditorBar(const std::string& prompt, const std::string& typed) {
  Canvas expected;
  Blank(expected, kColourScheme);
  // The style has to be set before TextWidth is asked below, since the width of the prompt, and
  // with it the place of the typed text, depends on it.
  expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 1);
  expected.SetColor(kColourScheme.TextColour);
  expected.OutTextXY(10, 425, prompt);
  expected.SetColor(kColourScheme.ForeColour);
  expected.OutTextXY(10 + expected.TextWidth(prompt), 425, typed);
  return expected;
}

TEST(ReadLine, ShowsThePromptAndTheLineAsTypedWithThePointerHidden) {
  const std::string prompt = "Filename (no .EXT) : ";
  Started run;
  auto expect_bar = [&](const std::string& typed) {
    // The typed text is captured by value because the probe runs later, when the parameter is
    // gone. The run and the prompt outlive the dialog call and can be captured by reference.
    return Probe([&run, &prompt, typed] {
      EXPECT_EQ(FirstDifference(run.Screen(), LineEditorBar(prompt, typed), 0, 400, 639, 479), "") << typed;
      EXPECT_LT(run.Level(), 0) << "the pointer is hidden during the input";
    });
  };
  // The look at "Wid" is one batch behind the keys that produce it: the editor draws keys only
  // after it has read them, so a probe in the same batch would still see the empty line.
  run.QueueInput({expect_bar(""), Then(Keys("Wide"), Key(8)), Then(expect_bar("Wid"), Keys("\r"))});
  EXPECT_EQ(ReadLine(run.Ctx(), prompt, 25), "Wid");
  // The prompt and the line stay for the caller's next dialog.
  EXPECT_EQ(FirstDifference(run.Screen(), LineEditorBar(prompt, "Wid"), 0, 400, 639, 479), "");
}

// --- the ID entry

void SetId(Design& design, const char* id) {
  // Character k fills IdBits 8k to 8k + 7, lowest bit first: an A in front, 0x41, sets bits 0 and
  // 6. Exactly four characters are read, so the string must hold at least that many.
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 8; ++b) design.IdBits[8 * k + b] = (static_cast<uint8_t>(id[k]) >> b) & 1;
  }
}

// The reverse of SetId. Characters are appended one by one, so a zero byte stays in the string and
// the result is four long whatever the ID holds.
std::string IdOf(const Design& design) {
  std::string id;
  for (int k = 0; k < 4; ++k) id.push_back(static_cast<char>(PackBits(&design.IdBits[8 * k])));
  return id;
}

TEST(EditId, StoresEveryKeyCodeReadAsOneCharacter) {
  struct Case {
    const char* what;
    std::vector<InputBatch> script;
    std::string expected;
    const char* left_before = "";
  };
  // The expected strings with control codes or a zero byte give their length, because a zero would
  // otherwise end them. The A stands in a literal of its own, since "\x08A" would be read as one
  // longer hex escape.
  const Case cases[] = {
      {"letters", {Keys("ABCD")}, "ABCD"},
      {"one key per wait", {Keys("W"), Keys("x"), Keys("1"), Keys("?")}, "Wx1?"},
      {"Enter, Esc and Backspace are characters", {Then(Key(13), Then(Key(27), Then(Key(8), Keys("A"))))},
       std::string("\r\x1b\x08" "A", 4)},
      {"an extended key fills two cells", {Then(ExtendedKey(scan::kUp), Keys("AB"))}, std::string("\0HAB", 4)},
      {"keys typed before the prompt", {Keys("ABCD")}, "ABCD", "zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started run;
    run.LeaveKeys(c.left_before);
    run.QueueInput(c.script);
    EditId(run.Ctx(), run.Ctx().design);
    EXPECT_EQ(IdOf(run.Ctx().design), c.expected);
    EXPECT_TRUE(run.Ctx().design.Changed);
    EXPECT_EQ(run.platform.PendingBatches(), 0u);
    EXPECT_EQ(run.Level(), 0);
  }
}

TEST(EditId, AbcdSetsExactlyItsBits) {
  Started run;
  run.QueueInput({Keys("ABCD")});
  EditId(run.Ctx(), run.Ctx().design);
  // Worked out by hand, not through IdOf, so that a shared mistake in bit order would show. A is
  // 0x41, bits 0 and 6; B is 0x42, bits 1 and 6, stored at 9 and 14; C gives 16, 17 and 22; D
  // gives 26 and 30.
  const std::vector<int> set = {0, 6, 9, 14, 16, 17, 22, 26, 30};
  for (int bit = 0; bit < kIdBitCount; ++bit) {
    const bool expected = std::find(set.begin(), set.end(), bit) != set.end();
    EXPECT_EQ(run.Ctx().design.IdBits[bit], expected ? 1 : 0) << "IdBits " << bit;
  }
}

TEST(EditId, ShowsTheIdAsTypedThenThePanelWithTheNewId) {
  const std::string prompt = "Enter a four character ID code : ";
  Started run;
  // The same ID typed again still counts as a change.
  SetId(run.Ctx().design, "AB12");
  // Cleared so that the check at the end can only pass if EditId sets the flag itself.
  run.Ctx().design.Changed = false;
  auto expect_bar = [&](const std::string& cells) {
    return Probe([&run, &prompt, cells] {
      Canvas expected;
      Blank(expected, kColourScheme);
      expected.SetColor(kColourScheme.TextColour);
      expected.SetTextStyle(FontId::Triplex, TextDirection::Horizontal, 3);
      expected.OutTextXY(50, 425, prompt + cells);
      EXPECT_EQ(FirstDifference(run.Screen(), expected, 0, 400, 639, 479), "") << "[" << cells << "]";
      EXPECT_LT(run.Level(), 0) << "the pointer is hidden during the input";
    });
  };
  // Cells not typed yet show as spaces. Each probe stands at the front of the batch after the keys
  // it checks, and the fourth key ends the entry, so the full ID is checked on the panel and not
  // on the bar.
  run.QueueInput({expect_bar("    "), Keys("A"), Then(expect_bar("A   "), Keys("B1")), Then(expect_bar("AB1 "), Keys("2"))});
  EditId(run.Ctx(), run.Ctx().design);

  Started reference;
  UiContext& ref = reference.Ctx();
  // The ID and the changed flag are set before the panel is drawn, because the panel shows them as
  // they are at that moment.
  SetId(ref.design, "AB12");
  ref.design.Changed = true;
  ClearMessageBar(ref);
  DrawControlPanel(ref);
  EXPECT_EQ(FirstDifference(run.Screen(), reference.Screen()), "");
  EXPECT_TRUE(run.Ctx().design.Changed);
}

}  // namespace
}  // namespace gds::test
