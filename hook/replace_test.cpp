#include "hook/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zemvo {
namespace {

constexpr std::uint64_t marker = 0x1122334455665A76;

KeyInput down(std::uint16_t vk) {
  return makeKeyInput(vk, 0, marker);
}
KeyInput up(std::uint16_t vk) {
  return makeKeyInput(vk, keyEventKeyUp, marker);
}
KeyInput uniDown(char16_t unit) {
  return KeyInput{0, unit, 0x4, marker};
}
KeyInput uniUp(char16_t unit) {
  return KeyInput{0, unit, 0x6, marker};
}

ReplacementJob job(int backspaces, std::u16string text, bool pressEnter = false, WindowHandle window = 0,
                   bool toCyrillic = false) {
  return ReplacementJob{backspaces, text::WipedU16String(text.begin(), text.end()), pressEnter, window,
                        toCyrillic};
}

TEST(InjectedMarker, ReadsBytesLittleEndianLeavesRoomForASequenceAndCarriesTheTag) {
  EXPECT_EQ(makeInjectedMarker({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 0x0807060500005A77u);
  EXPECT_EQ(makeInjectedMarker({}) & 0xFFFF, injectedMarkerTag);
  EXPECT_EQ(makeInjectedMarker({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80}), 0x800000000000FFFFu);
}

TEST(InjectedMarker, CarriesAnOutputsSequenceNumber) {
  const std::uint64_t base = makeInjectedMarker({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(markWith(base, 0xBEEF), 0x08070605BEEF5A77u);
  EXPECT_EQ(markedSeq(base, markWith(base, 0xBEEF)), 0xBEEF);
  EXPECT_EQ(markedSeq(base, base), 0);
  EXPECT_EQ(markedSeq(base, 0), std::nullopt);                         // a real key
  EXPECT_EQ(markedSeq(base, markWith(base, 7) ^ (1ULL << 40)), std::nullopt);  // another program's value
  EXPECT_EQ(markedSeq(base, markWith(base, 7) ^ 1), std::nullopt);
}

TEST(InjectedMarker, DrawsDifferentBytesEachTime) {
  EXPECT_NE(cryptoRandomBytes(), cryptoRandomBytes());
}

TEST(ReplacementInputs, KeyAndUnicodeRecordsCarryTheMarker) {
  EXPECT_EQ(makeKeyInput(0x08, 0x2, marker), (KeyInput{0x08, 0, 0x2, marker}));
  EXPECT_EQ(makeUnicodeInput(u'п', false, marker), (KeyInput{0, 0x043F, 0x4, marker}));
  EXPECT_EQ(makeUnicodeInput(u'п', true, marker), (KeyInput{0, 0x043F, 0x6, marker}));
}

TEST(ReplacementInputs, ErasesTypesAndPressesEnterInOrder) {
  struct Case {
    const char* name;
    ReplacementJob job;
    text::WipedVector<KeyInput> expected;
  };
  const std::vector<Case> cases = {
      {"nothing to do", job(0, u""), {}},
      {"erase only", job(2, u""), {down(8), up(8), down(8), up(8)}},
      {"negative count erases nothing", job(-3, u"a"), {uniDown(u'a'), uniUp(u'a')}},
      {"type then Enter",
       job(1, u"д ", true),
       {down(8), up(8), uniDown(u'д'), uniUp(u'д'), uniDown(u' '), uniUp(u' '), down(0x0D), up(0x0D)}},
      {"tab and line feed are plain characters",
       job(0, u"\t\n"),
       {uniDown(u'\t'), uniUp(u'\t'), uniDown(u'\n'), uniUp(u'\n')}},
      // U+1F600 GRINNING FACE: one code point erased, two surrogates typed.
      {"astral character as a surrogate pair",
       job(1, u"\U0001F600"),
       {down(8), up(8), uniDown(0xD83D), uniUp(0xD83D), uniDown(0xDE00), uniUp(0xDE00)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildReplacementInputs(c.job, marker), c.expected) << c.name;
  }
}

TEST(ReplacementInputs, SevenBackspacesAndPrivetMakeTwentyEightRecords) {
  // «привет » (hello) replacing «ghbdtn »
  const auto inputs = buildReplacementInputs(job(7, u"привет "), marker);
  ASSERT_EQ(inputs.size(), 28u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(inputs[i], i % 2 == 0 ? down(8) : up(8)) << i;
  }
  const std::u16string typed = u"привет ";
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(inputs[14 + 2 * i], uniDown(typed[i])) << i;
    EXPECT_EQ(inputs[15 + 2 * i], uniUp(typed[i])) << i;
  }
}

TEST(ChooseLayout, TakesTheFirstLayoutOfTheLanguage) {
  const std::vector<LayoutHandle> layouts = {0x04090409, 0xF0020409, 0x04190419, 0x00010419};
  EXPECT_EQ(chooseLayout(layouts, true), LayoutHandle{0x04190419});
  EXPECT_EQ(chooseLayout(layouts, false), LayoutHandle{0x04090409});
  // Only the low 10 bits name the primary language: 0x0809 (UK) is English, 0x0422 is not Russian.
  const std::vector<LayoutHandle> others = {0x04220422, 0x08090809};
  EXPECT_EQ(chooseLayout(others, false), LayoutHandle{0x08090809});
  EXPECT_EQ(chooseLayout(others, true), std::nullopt);
  EXPECT_EQ(chooseLayout({}, true), std::nullopt);
}

// Records what the worker asks of the system for one output, as a transcript.
struct RecordingEnv {
  std::vector<std::string> log;
  bool live = true;
  bool failSend = false;
  int takes = -1;  // the system takes only this many records of the first send, when set
  WindowHandle foreground = 42;
  OutputEnv env{
      .sleep = [this](int ms) { log.push_back("sleep " + std::to_string(ms)); },
      .sendInputs =
          [this](std::span<const KeyInput> inputs) {
            log.push_back("send " + std::to_string(inputs.size()));
            if (failSend) throw std::runtime_error("send failed");
            if (takes >= 0) return std::min(std::exchange(takes, -1), static_cast<int>(inputs.size()));
            return static_cast<int>(inputs.size());
          },
      .foregroundWindow = [this] { return foreground; },
      .switchWindowLayout =
          [this](WindowHandle window, bool toCyrillic) {
            log.push_back("switch " + std::to_string(window) + (toCyrillic ? " ru" : " en"));
          },
      .isLive = [this](const Output&) { return live; },
      .done = [this](std::uint16_t seq, int sent) {
        log.push_back("done " + std::to_string(seq) + " " + std::to_string(sent));
      },
  };
};

Output replacement(WindowHandle window) {
  Output output;
  output.seq = 5;
  output.replacement = true;
  output.window = window;
  output.switchToCyrillic = true;
  output.inputs = buildReplacementInputs(job(7, u"привет "), markWith(marker, 5));
  return output;
}

TEST(OutputRun, ReplacementWaitsSendsOnceSwitchesAndReports) {
  RecordingEnv rec;
  runOutput(replacement(42), rec.env);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"sleep 10", "send 28", "switch 42 ru", "done 5 28"}));
}

TEST(OutputRun, ReplayGoesOutAtOnce) {
  RecordingEnv rec;
  Output replay;
  replay.seq = 6;
  replay.inputs = {uniDown(u'v'), uniUp(u'v')};
  runOutput(replay, rec.env);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"send 2", "done 6 2"}));
}

TEST(OutputRun, DropsAnAbandonedReplacementOrOneWhoseWindowLeftTheFront) {
  RecordingEnv abandoned;
  abandoned.live = false;
  runOutput(replacement(42), abandoned.env);
  EXPECT_EQ(abandoned.log, (std::vector<std::string>{"sleep 10", "done 5 0"}));

  RecordingEnv elsewhere;
  elsewhere.foreground = 43;
  runOutput(replacement(42), elsewhere.env);
  EXPECT_EQ(elsewhere.log, (std::vector<std::string>{"sleep 10", "done 5 0"}));

  // Without a window there is nothing to compare: the text is replaced, no layout is asked for.
  RecordingEnv noWindow;
  noWindow.foreground = 0;
  runOutput(replacement(0), noWindow.env);
  EXPECT_EQ(noWindow.log, (std::vector<std::string>{"sleep 10", "send 28", "switch 0 ru", "done 5 28"}));
}

TEST(OutputRun, ReportsAFailedSendAsNothingSent) {
  RecordingEnv rec;
  rec.failSend = true;
  runOutput(replacement(42), rec.env);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"sleep 10", "send 28", "done 5 0"}));
}

// A send cut short (another desktop, a window of a higher integrity level) must leave no key down: every
// key its sent part pressed and did not release is released, outside any output; no layout is asked.
TEST(OutputRun, ReleasesWhatACutShortSendLeftDown) {
  struct Case {
    int takes;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {5, {"sleep 10", "send 28", "send 1", "done 5 5"}},    // after a Backspace's key-down
      {15, {"sleep 10", "send 28", "send 1", "done 5 15"}},  // after «п»'s key-down
      {16, {"sleep 10", "send 28", "done 5 16"}},            // between whole key presses
      {0, {"sleep 10", "send 28", "done 5 0"}},              // refused: nothing to release
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takes);
    RecordingEnv rec;
    rec.takes = c.takes;
    runOutput(replacement(42), rec.env);
    EXPECT_EQ(rec.log, c.log);
  }
}

// Held keys queued behind each other go out in one send; a send the system cut short is shared out in
// order (the records it refuses are the last ones) and leaves no key down.
TEST(ReplaysRun, OneSendSharedOutInOrder) {
  const auto held = [](std::uint16_t seq, std::vector<KeyInput> inputs) {
    Output o;
    o.seq = seq;
    o.inputs.assign(inputs.begin(), inputs.end());
    return o;
  };
  const std::vector<Output> replays = {
      held(1, {uniDown(u'v'), uniUp(u'v')}),
      held(2, {down(vk::lshift), uniDown(u'Ж'), uniUp(u'Ж'), up(vk::lshift)}),
      held(3, {uniDown(u'x'), uniUp(u'x')})};
  struct Case {
    int takes;  // -1: all
    bool failSend;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {-1, false, {"send 8", "done 1 2", "done 2 4", "done 3 2"}},
      {5, false, {"send 8", "send 1", "done 1 2", "done 2 3", "done 3 0"}},  // Shift still down: released
      {2, false, {"send 8", "done 1 2", "done 2 0", "done 3 0"}},
      {0, false, {"send 8", "done 1 0", "done 2 0", "done 3 0"}},
      {-1, true, {"send 8", "done 1 0", "done 2 0", "done 3 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takes);
    RecordingEnv rec;
    rec.takes = c.takes;
    rec.failSend = c.failSend;
    runReplays(replays, rec.env);
    EXPECT_EQ(rec.log, c.log);
  }
}

TEST(ReleasesAfterCut, KeyUpsForWhatIsStillDownWithoutASequenceNumber) {
  const std::uint64_t mark = markWith(marker, 9);
  const std::uint64_t bare = markWith(marker, 0);
  const std::vector<KeyInput> inputs = {
      makeKeyInput(vk::lshift, 0, mark), makeKeyInput('A', 0, mark), makeKeyInput('A', keyEventKeyUp, mark),
      makeUnicodeInput(u'ж', false, mark), makeKeyInput(vk::lshift, keyEventKeyUp, mark)};
  EXPECT_EQ(releasesAfterCut(inputs, 4), (std::vector<KeyInput>{makeKeyInput(vk::lshift, keyEventKeyUp, bare),
                                                                makeUnicodeInput(u'ж', true, bare)}));
  EXPECT_EQ(releasesAfterCut(inputs, 2), (std::vector<KeyInput>{makeKeyInput(vk::lshift, keyEventKeyUp, bare),
                                                                makeKeyInput('A', keyEventKeyUp, bare)}));
  EXPECT_TRUE(releasesAfterCut(inputs, 5).empty());  // all sent
  EXPECT_TRUE(releasesAfterCut(inputs, 0).empty());  // nothing sent
}

// The system maps an absolute value v back to origin + v * extent / 65536, rounded down: every pixel
// of every desktop must come back as itself, a click replayed where it happened.
TEST(AbsoluteMouseCoordinate, EveryPixelComesBackAsItself) {
  for (const auto& [origin, extent] : {std::pair{0, 1280}, std::pair{0, 1366}, std::pair{-1920, 5760},
                                       std::pair{0, 7680}, std::pair{-1080, 1080}, std::pair{0, 3}}) {
    for (std::int32_t pixel = origin; pixel < origin + extent; ++pixel) {
      const std::int32_t value = absoluteMouseCoordinate(pixel, origin, extent);
      ASSERT_GE(value, 0);
      ASSERT_LE(value, 65535);
      ASSERT_EQ(origin + static_cast<std::int64_t>(value) * extent / 65536, pixel) << origin << " " << extent;
    }
  }
  // Off the desktop: its nearest edge.
  EXPECT_EQ(absoluteMouseCoordinate(-5, 0, 1280), 0);
  EXPECT_EQ(absoluteMouseCoordinate(5000, 0, 1280), absoluteMouseCoordinate(1279, 0, 1280));
}

// A held press goes out once, by the worker or by the hook, and its release the same way.
TEST(WorkerSendsClick, WhoeverTakesThePressSendsTheRelease) {
  const auto output = [](std::uint32_t message, const ClickClaim& claim) {
    Output o;
    o.mouse = MouseInput{.message = message};
    o.click = claim;
    return o;
  };
  const ClickClaim worker = std::make_shared<std::atomic<ClickSender>>(ClickSender::nobody);
  EXPECT_TRUE(workerSendsClick(output(wmLButtonDown, worker)));
  EXPECT_FALSE(workerSendsClick(output(wmLButtonDown, worker)));
  EXPECT_TRUE(workerSendsClick(output(wmLButtonUp, worker)));

  const ClickClaim hook = std::make_shared<std::atomic<ClickSender>>(ClickSender::hook);
  EXPECT_FALSE(workerSendsClick(output(wmRButtonDown, hook)));
  EXPECT_FALSE(workerSendsClick(output(wmRButtonUp, hook)));
  EXPECT_FALSE(workerSendsClick(Output{}));
}
}  // namespace
}  // namespace zemvo
