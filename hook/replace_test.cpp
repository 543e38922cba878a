#include "hook/replace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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
  return ReplacementJob{backspaces, std::move(text), pressEnter, window, toCyrillic};
}

TEST(InjectedMarker, ReadsBytesLittleEndianAndCarriesTheTag) {
  EXPECT_EQ(makeInjectedMarker({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 0x0807060504035A77u);
  EXPECT_EQ(makeInjectedMarker({}) & 0xFFFF, injectedMarkerTag);
  EXPECT_EQ(makeInjectedMarker({0xFF, 0xFF, 0, 0, 0, 0, 0, 0x80}), 0x800000000000FFFFu);
  EXPECT_EQ(injectedMarker & injectedMarkerTag, injectedMarkerTag);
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
    std::vector<KeyInput> expected;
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

// Records what a job asks of the system, as a transcript.
struct RecordingEnv {
  std::vector<std::string> log;
  std::atomic<bool> replacing{true};
  bool failSend = false;
  ReplacementEnv env{
      .sleep = [this](int ms) { log.push_back("sleep " + std::to_string(ms)); },
      .sendInputs =
          [this](std::span<const KeyInput> inputs) {
            log.push_back("send " + std::to_string(inputs.size()));
            if (failSend) {
              throw std::runtime_error("send failed");
            }
          },
      .switchWindowLayout =
          [this](WindowHandle window, bool toCyrillic) {
            log.push_back("switch " + std::to_string(window) + (toCyrillic ? " ru" : " en"));
          },
  };
};

TEST(ReplacementJobRun, WaitsSendsOnceSwitchesThenSettlesAndClears) {
  RecordingEnv rec;
  runReplacementJob(job(7, u"привет ", false, 42, true), marker, rec.env, rec.replacing);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"sleep 10", "send 28", "switch 42 ru", "sleep 35"}));
  EXPECT_FALSE(rec.replacing);
}

TEST(ReplacementJobRun, AnEmptyJobSendsNothingButStillSwitchesAndClears) {
  RecordingEnv rec;
  runReplacementJob(job(0, u""), marker, rec.env, rec.replacing);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"sleep 10", "switch 0 en", "sleep 35"}));
  EXPECT_FALSE(rec.replacing);
}

TEST(ReplacementJobRun, ClearsReplacingWhenSendingFails) {
  RecordingEnv rec;
  rec.failSend = true;
  EXPECT_THROW(runReplacementJob(job(1, u""), marker, rec.env, rec.replacing), std::runtime_error);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"sleep 10", "send 2", "sleep 35"}));
  EXPECT_FALSE(rec.replacing);
}

}  // namespace
}  // namespace zemvo
