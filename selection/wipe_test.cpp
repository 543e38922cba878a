// Typed and converted text is overwritten before its memory is freed: every block given back through
// a replaced global operator delete is searched for the test's typed text (UTF-8, UTF-16, UTF-32) and
// for the Unicode key records that type it. A program of its own, for the replaced operators.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "decide/decide.h"
#include "hook/typing_test_support.h"
#include "selection/selection.h"
#include "text/text.h"
#include "text/wiped.h"

namespace {

// What the freed blocks must not hold; set by a test before it starts recording.
struct Needles {
  std::vector<std::string> bytes;                 // byte sequences
  std::vector<std::vector<std::uint16_t>> units;  // Unicode key records typing these units
};

std::atomic<bool> recording{false};
Needles needles;
std::mutex foundMu;
std::vector<std::string> found;  // what was found, for the failure message

bool holdsRecords(const unsigned char* block, std::size_t size, const std::vector<std::uint16_t>& units) {
  // KeyInput: vk (2), scan (2), flags (4), extraInfo (8); a typed unit is a down and an up record.
  constexpr std::size_t record = sizeof(zemvo::KeyInput);
  const std::size_t span = 2 * units.size() * record;
  for (std::size_t at = 0; at + span <= size; at += 8) {
    bool all = true;
    for (std::size_t i = 0; i < 2 * units.size() && all; ++i) {
      zemvo::KeyInput input;
      std::memcpy(&input, block + at + i * record, record);
      all = input.vk == 0 && input.scan == units[i / 2] && (input.flags & zemvo::keyEventUnicode) != 0;
    }
    if (all) return true;
  }
  return false;
}

void inspect(void* p, std::size_t size) noexcept {
  if (p == nullptr || !recording.load(std::memory_order_relaxed)) return;
  recording.store(false);  // the search below must not record itself
  const auto* block = static_cast<const unsigned char*>(p);
  const std::string_view view(reinterpret_cast<const char*>(block), size);
  for (const std::string& needle : needles.bytes) {
    if (view.find(needle) != std::string_view::npos) {
      const std::lock_guard lock(foundMu);
      found.push_back("bytes of «" + needle + "» (" + std::to_string(needle.size()) +
                      " bytes) in a block of " + std::to_string(size) + ": " +
                      std::string(view.substr(0, 64)));
    }
  }
  for (const auto& units : needles.units) {
    if (holdsRecords(block, size, units)) {
      const std::lock_guard lock(foundMu);
      found.push_back("key records");
    }
  }
  recording.store(true);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  if (p != nullptr) inspect(p, malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace zemvo::test {
namespace {

// Every encoding of each text, cut into windows of `window` code points, so that a piece left by a
// partial copy is found too.
Needles needlesFor(std::initializer_list<std::string_view> texts, std::size_t window = 4) {
  Needles result;
  for (const std::string_view utf8 : texts) {
    const std::u32string cps = text::decodeUtf8(utf8);
    for (std::size_t at = 0; at + window <= cps.size(); ++at) {
      const std::u32string piece = cps.substr(at, window);
      const std::string piece8 = text::encodeUtf8(piece);
      const std::u16string piece16 = text::utf8ToUtf16(piece8);
      result.bytes.push_back(piece8);
      result.bytes.emplace_back(reinterpret_cast<const char*>(piece16.data()), 2 * piece16.size());
      result.bytes.emplace_back(reinterpret_cast<const char*>(piece.data()), 4 * piece.size());
      result.units.emplace_back(piece16.begin(), piece16.end());
    }
  }
  return result;
}

class FreedMemory : public ::testing::Test {
 protected:
  // The texts as views: an argument freed after recording starts would be found itself.
  void watch(std::initializer_list<std::string_view> texts) {
    needles = needlesFor(texts);
    found.clear();
    recording.store(true);
  }
  std::vector<std::string> stop() {
    recording.store(false);
    return found;
  }
  // Ends the recording; fails when a block freed meanwhile still held one of the texts.
  void expectNothingLeft() {
    const std::vector<std::string> leaks = stop();
    EXPECT_TRUE(leaks.empty()) << leaks.size()
                               << " freed blocks held typed text, the first: " << leaks.front();
  }
  void TearDown() override { recording.store(false); }
};

// Bare key events: the transcript helpers keep copies of the text for their own checks.
void pressKey(Keyboard& kb, std::uint32_t vk, bool down) {
  const KeyEvent event{.message = down ? wmKeyDown : wmKeyUp, .vk = vk, .scan = vk & 0xFF};
  (void)kb.core.onKeyEvent(event, kb.now);
}
void tapKey(Keyboard& kb, std::uint32_t vk) {
  pressKey(kb, vk, true);
  pressKey(kb, vk, false);
}
// Everything the keyboard holds is let go: what it queued and posted, the word (a focus change), then
// the keyboard itself.
void forget(std::unique_ptr<Keyboard>& kb) {
  kb->env.queue.clear();
  kb->env.posted.clear();
  kb->core.onFocusChange({.window = testWindow, .processName = "notepad.exe"}, kb->now);
  kb.reset();
}

// The typing core: the word buffer grows and is reassigned (Backspace into the last word), keys held
// behind a pending output are posted as text records, and everything is forgotten on a focus change.
TEST_F(FreedMemory, TypingLeavesNoTypedTextBehind) {
  auto kb = std::make_unique<Keyboard>();
  kb->type("@auto=0");
  const auto key = [&](std::uint32_t vk, bool down) { pressKey(*kb, vk, down); };
  const auto tap = [&](std::uint32_t vk) { tapKey(*kb, vk); };
  watch({"abcdefghijklmnopqrstuvwxyz", "qwertyuiop"});
  for (std::uint32_t vk = 'A'; vk <= 'Z'; ++vk) tap(vk);
  tap(vk::space);
  tap(vk::back);
  tap(vk::back);
  for (const char c : std::string_view("QWERTYUIOP")) tap(static_cast<std::uint32_t>(c));
  // A selection conversion is pending: the keys typed meanwhile are held and posted as text.
  kb->workerStopped = true;
  key(vk::shift, true);
  tap(vk::pause);
  key(vk::shift, false);
  for (const char c : std::string_view("QWERTYUIOP")) tap(static_cast<std::uint32_t>(c));
  EXPECT_GT(kb->env.queue.size(), 10U);
  forget(kb);
  expectNothingLeft();
}

// The word hotkey converts the last word, longer than a string's inline buffer, and converts it back.
TEST_F(FreedMemory, AHotkeyConversionLeavesNoTextBehind) {
  auto kb = std::make_unique<Keyboard>();
  kb->type("@auto=0");
  const auto key = [&](std::uint32_t vk, bool down) { pressKey(*kb, vk, down); };
  const auto tap = [&](std::uint32_t vk) { tapKey(*kb, vk); };
  const auto hotkey = [&] {  // Ctrl+Shift+L
    key(vk::lcontrol, true);
    key(vk::lshift, true);
    tap('L');
    key(vk::lshift, false);
    key(vk::lcontrol, false);
  };
  (void)convertSelectionText(u"ckjdj", true);  // the language data loads once, outside the watch
  watch({"qwertyuiopasdfgh", "йцукенгшщзфывапр"});
  for (const char c : std::string_view("QWERTYUIOPASDFGH")) tap(static_cast<std::uint32_t>(c));
  hotkey();
  hotkey();
  EXPECT_GE(kb->env.posted.size(), 2U);  // converted and back
  forget(kb);
  expectNothingLeft();
}

// Automatic switching decides each word as it ends: Russian words typed on the English layout are
// converted, English ones kept; all of them longer than a string's inline buffer in some encoding.
TEST_F(FreedMemory, AutomaticDecisionsLeaveNoTextBehind) {
  constexpr std::string_view typed[] = {"ghtlcnfdktybt", "responsibilities", "understanding", "cjdthitycndj"};
  // The language data and the word lists load once, outside the watch.
  for (const std::string_view word : typed) (void)decideSwap(word, {}, "", false);
  auto kb = std::make_unique<Keyboard>();
  watch({"ghtlcnfdktybt", "представление", "responsibilities", "understanding", "cjdthitycndj",
         "совершенство"});
  for (const std::string_view word : typed) {
    for (const char c : word) tapKey(*kb, static_cast<std::uint32_t>(std::toupper(c)));
    tapKey(*kb, vk::space);
  }
  const auto replaced = std::count_if(kb->env.posted.begin(), kb->env.posted.end(),
                                      [](const auto& output) { return output.replacement; });
  EXPECT_EQ(replaced, 2);  // the two Russian words
  forget(kb);
  expectNothingLeft();
}

class FakeClipboard final : public ClipboardPort {
 public:
  bool open() override { return true; }
  void close() override {}
  std::vector<std::uint32_t> formats() override {
    std::vector<std::uint32_t> list;
    for (const ClipboardItem& item : items) list.push_back(item.format);
    return list;
  }
  std::optional<ClipboardBytes> get(std::uint32_t format) override {
    for (const ClipboardItem& item : items) {
      if (item.format == format) return item.bytes;
    }
    return std::nullopt;
  }
  bool clear() override {
    items.clear();
    ++seq;
    return true;
  }
  bool put(std::uint32_t format, std::span<const std::uint8_t> bytes) override {
    items.push_back({format, ClipboardBytes(bytes.begin(), bytes.end())});
    ++seq;
    return true;
  }
  std::uint32_t sequence() override { return seq; }
  int sendCopyChord() override {
    const ClipboardBytes bytes = unicodeTextToBytes(selected);
    (void)clear();
    (void)put(clipboardUnicodeText, bytes);
    return 4;
  }
  bool waitForChange(std::uint32_t since, std::chrono::milliseconds) override { return seq != since; }

  ClipboardContent items;
  text::WipedU16String selected;
  std::uint32_t seq = 1;
};

// The selection: the user's clipboard saved and put back, the copied text and the key records that
// type a result.
TEST_F(FreedMemory, ClipboardRoundTripLeavesNoTextBehind) {
  watch({"пароль на буфере", "ghbdtn vbhjdjq", "привет мировой"});
  {
    FakeClipboard clipboard;
    clipboard.items.push_back({clipboardUnicodeText, unicodeTextToBytes(u"пароль на буфере")});
    clipboard.selected = u"ghbdtn vbhjdjq";
    CopyAttempt attempt;
    const auto copied = copySelectionViaClipboard(clipboard, copyWaitLimit, &attempt);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, u"ghbdtn vbhjdjq");
    const auto inputs = typingInputs(u"привет мировой", testMarker);
    EXPECT_EQ(inputs.size(), 28U);
  }
  expectNothingLeft();
}

// The selection's conversion, word by word through the dictionary: a whole known word
// («k.,k.» is «люблю»), trailing punctuation, a capital read from a shifted key («"njn» is «Этот»),
// and words too long for a string's inline buffer.
TEST_F(FreedMemory, SelectionConversionLeavesNoTextBehind) {
  (void)convertSelectionText(u"ckjdj", true);  // the language data loads once, outside the watch
  watch({"ghbdtn vbhjdjq", "привет мировой", "k.,k. nt,z", "люблю тебя", "\"njn ajhev", "Этот форум",
         "ghtleght;ltybt^", "предупреждение:", "компьютерный", "rjvgm.nthysq"});
  {
    const auto converted =
        convertSelectionText(u"ghbdtn vbhjdjq, k.,k. nt,z! \"njn ajhev ghtleght;ltybt^", true);
    EXPECT_EQ(converted, u"привет мировой, люблю тебя! Этот форум предупреждение:");
    EXPECT_EQ(convertSelectionText(u"компьютерный", false), u"rjvgm.nthysq");
  }
  expectNothingLeft();
}

// The search finds what it looks for: a plain std::string freed unwiped is reported.
TEST_F(FreedMemory, AnUnwipedStringIsFoundAWipedOneIsNot) {
  watch({"ghbdtnvbhjdjq"});
  {
    std::string plain(40, 'x');
    plain += "ghbdtnvbhjdjq";
  }
  EXPECT_FALSE(stop().empty());
  watch({"ghbdtnvbhjdjq"});
  {
    text::WipedString wiped(40, 'x');
    wiped += "ghbdtnvbhjdjq";
    wiped.append(100, 'y');  // grows: the first buffer is freed
  }
  EXPECT_TRUE(stop().empty());
}

}  // namespace
}  // namespace zemvo::test
