/*
 * Plays a written transcript of keystrokes, clicks and settings against the typing core and
 * compares what comes out with the expected result. A token becomes key or mouse events that go
 * through the core; what the core passes on changes a simulated application screen, and what it
 * posts lands in the fake environment's queue. The simulated worker then takes outputs from that
 * queue and sends their records back through the same core to the screen, as the system would.
 * Time stands still except on a + token, so timing is exact. Two records outlive delivery and feed
 * the final checks: the history of posted outputs and the set of dropped sequence numbers.
 */
#include "hook/typing_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <utility>

#include "text/text.h"

namespace zemvo::test {
namespace {

// The 47 character keys in keyboard order, their virtual-key codes and what each layout types.
constexpr std::uint32_t keyVks[] = {0xC0, '1',  '2', '3', '4', '5', '6', '7', '8',  '9',  '0', 0xBD,
                                    0xBB, 'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I',  'O',  'P', 0xDB,
                                    0xDD, 0xDC, 'A', 'S', 'D', 'F', 'G', 'H', 'J',  'K',  'L', 0xBA,
                                    0xDE, 'Z',  'X', 'C', 'V', 'B', 'N', 'M', 0xBC, 0xBE, 0xBF};
// These four strings run parallel to keyVks: one index names the same key in all five tables.
// Index 13, for example, is the Q key, which types q, Q, й and Й. A character moved in one table
// must be moved in the others too.
constexpr std::u32string_view enPlain = U"`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
constexpr std::u32string_view enShift = U"~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
constexpr std::u32string_view ruPlain = U"ё1234567890-=йцукенгшщзхъ\\фывапролджэячсмитьбю.";
constexpr std::u32string_view ruShift = U"Ё!\"№;%:?*()_+ЙЦУКЕНГШЩЗХЪ/ФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,";
// Catches a missing or extra character, but not two swapped ones, which would make a key type the
// wrong thing without any build error.
static_assert(std::size(keyVks) == 47 && enPlain.size() == 47 && enShift.size() == 47 &&
              ruPlain.size() == 47 && ruShift.size() == 47);

constexpr std::uint32_t vkLShift = 0xA0, vkRShift = 0xA1, vkLControl = 0xA2, vkLMenu = 0xA4;
// 0xDF is not in keyVks, so the DEAD key types nothing unless a test gives it a result in
// translations.
constexpr std::uint32_t vkCapital = 0x14, vkOem8 = 0xDF;

// A bare token is pressed as a key only if it is in this map; otherwise its characters are typed.
// That is why F12 is listed although keyVk() can compute it: a bare F5 types F and 5, while
// CTRL+F5 presses the function key. The transparent std::less<> allows lookup by string_view
// without building a string.
const std::map<std::string, std::uint32_t, std::less<>>& namedKeys() {
  static const std::map<std::string, std::uint32_t, std::less<>> keys = {
      {"SPACE", 0x20},  {"TAB", 0x09},       {"ENTER", 0x0D},      {"BACK", 0x08},       {"ESC", 0x1B},
      {"LEFT", 0x25},   {"RIGHT", 0x27},     {"UP", 0x26},         {"DOWN", 0x28},       {"HOME", 0x24},
      {"END", 0x23},    {"PGUP", 0x21},      {"PGDN", 0x22},       {"DEL", 0x2E},        {"CAPS", vkCapital},
      {"DEAD", vkOem8}, {"SHIFT", vkLShift}, {"RSHIFT", vkRShift}, {"CTRL", vkLControl}, {"ALT", vkLMenu},
      {"WIN", 0x5B},    {"PAUSE", 0x13},     {"F12", 0x7B}};
  return keys;
}

// Tries the named keys first, then F followed by one or two digits, then a single character found
// in the layout tables. A name that fits none of them throws, so a typing error in a transcript
// ends the test instead of being skipped.
std::uint32_t keyVk(std::string_view name) {
  const auto& keys = namedKeys();
  if (const auto it = keys.find(name); it != keys.end()) return it->second;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
      std::isdigit(static_cast<unsigned char>(name[1]))) {
    return 0x6F + static_cast<std::uint32_t>(std::stoi(std::string(name.substr(1))));  // F1 is 0x70
  }
  const std::u32string c = text::decodeUtf8(name);
  if (c.size() == 1) {
    // The first table that has the character wins, so a full stop means the English key 0xBE and
    // not the Russian one, 0xBF. Upper and lower case lead to the same key; Shift has to be
    // written out in the chord.
    for (const auto table : {enPlain, enShift, ruPlain, ruShift}) {
      if (const auto i = table.find(c[0]); i != std::u32string_view::npos) return keyVks[i];
    }
  }
  throw std::invalid_argument("unknown key " + std::string(name));
}

// Empty parts are dropped, so repeated spaces in a transcript do no harm and callers may read
// front() of a part. The parts are views into s and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  while (!s.empty()) {
    const std::size_t at = s.find(by);
    // With no separator left, at is npos and substr takes the whole rest, which becomes the last
    // part.
    if (at != 0) parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

}  // namespace

// Going byte by byte is enough, because in UTF-8 the bytes of a longer character never equal a
// newline or a tab.
std::string visible(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '\n') {
      out += "⏎";
    } else if (c == '\t') {
      out += "⇥";
    } else {
      out += c;
    }
  }
  return out;
}

// Looks up the key's index in keyVks and reads the same index from the layout's table. A result
// set in translations wins over everything, even held Ctrl or Alt. A layout other than layoutRu
// counts as English, and an unknown key gives an empty string.
std::u32string FakeTypingEnv::translateKey(std::uint32_t vk, std::uint32_t, LayoutHandle hkl,
                                           KeyModifiers modifiers) {
  if (const auto it = translations.find(vk); it != translations.end()) return it->second;
  if (modifiers.control || modifiers.alt) return {};
  for (std::size_t i = 0; i < std::size(keyVks); ++i) {
    if (keyVks[i] != vk) continue;
    const bool ru = hkl == layoutRu;
    const std::u32string_view plain = ru ? ruPlain : enPlain;
    // Caps Lock shifts letters only, and Shift with Caps Lock gives lower case.
    const bool letter = text::isLetter(plain[i]);
    // Works as an exclusive or: Shift with Caps Lock on Q gives true != true, so lower case, while
    // Caps Lock alone on the 1 key still gives 1. Whether a key is a letter depends on the layout:
    // 0xDB is a bracket in English but х in Russian, so Caps Lock changes it only there.
    const bool shifted = modifiers.shift != (letter && modifiers.capsLock);
    return std::u32string(1, (shifted ? (ru ? ruShift : enShift) : plain)[i]);
  }
  return {};
}

bool FakeTypingEnv::post(Output output) {
  if (queueFull) return false;
  // The copy has to be made before the move below. posted keeps the whole history for jobs(),
  // while queue is emptied by the worker. A refused output appears in neither.
  posted.push_back(output);
  queue.push_back(std::move(output));
  return true;
}

void FakeTypingEnv::conversionShown() {
  // flashes is shared with undoShown(), which is why run() compares it with the sum of conversions
  // and undos.
  store.update(zemvo::incrementConversionCount);
  ++flashes;
}

void FakeTypingEnv::undoShown(std::string_view word) {
  // An undo without a word still flashes, but adds no exception.
  if (!word.empty()) zemvo::addUserException(store, word);
  ++flashes;
}

SwapResult FakeTypingEnv::decide(std::string_view word, const WordSet& userExceptions,
                                 std::string_view previousWord, bool afterNavigation) {
  // Recorded before the forced answer is considered, so a test can see what was asked in either
  // case. The forced answer is not used up here and applies to later words too.
  decisions.push_back({text::WipedString(word), text::WipedString(previousWord), afterNavigation});
  if (forcedDecision) return *forcedDecision;
  return TypingEnv::decide(word, userExceptions, previousWord, afterNavigation);
}

// Plays the application's part: keeps the set of keys it has seen go down and edits the focused
// text in UTF-16 units. Only key-downs change the text.
void Screen::apply(const KeyEvent& event, FakeTypingEnv& env) {
  const bool down = event.message == wmKeyDown || event.message == wmSysKeyDown;
  // A Unicode record's key is its unit, carried in the scan field.
  const std::uint32_t key = event.vk == 0 ? 0x10000 + event.scan : event.vk;
  if (!down) {
    down_.erase(key);
    return;
  }
  down_.insert(key);
  // Comes before the Ctrl and Alt check below, so Unicode records add their text even while such a
  // modifier is held.
  if (event.vk == 0) {
    text_ += static_cast<char16_t>(event.scan);
    return;
  }
  const auto isDown = [this](std::initializer_list<std::uint32_t> keys) {
    return std::any_of(keys.begin(), keys.end(), [this](std::uint32_t k) { return down_.contains(k); });
  };
  if (isDown({vk::control, vk::lcontrol, vk::rcontrol, vk::menu, vk::lmenu, vk::rmenu})) return;
  // In a form, Tab moves between fields and Enter is ignored; neither adds a character.
  if (!fields_.empty() && (event.vk == vk::tab || event.vk == vk::enter)) {
    if (event.vk == vk::tab) {
      // While a field has the focus its current text is in text_, and its entry in fields_ is out
      // of date, so the text is stored before the focus moves.
      fields_[focused_] = std::exchange(text_, {});
      const bool back = isDown({vk::shift, vk::lshift, vk::rshift});
      // Going back adds size - 1 instead of subtracting 1, which would wrap below zero. With three
      // fields, Shift+Tab on field 0 gives (0 + 2) % 3 = 2.
      focused_ = (focused_ + (back ? fields_.size() - 1 : 1)) % fields_.size();
      text_ = fields_[focused_];  // a dialog selects the field's text; here it is only kept
    }
    return;
  }
  switch (event.vk) {
    case vk::back:
      if (!text_.empty()) text_.pop_back();
      // A character outside the basic plane takes two units. Once its low surrogate is gone, a
      // high surrogate is left at the end and has to go as well, so one Backspace removes one
      // character.
      if (!text_.empty() && text_.back() >= 0xD800 && text_.back() < 0xDC00) text_.pop_back();
      return;
    case vk::enter:
      text_ += u'\n';
      return;
    case vk::space:
      text_ += u' ';
      return;
    case vk::tab:
      text_ += u'\t';
      return;
    default:
      break;
  }
  const KeyModifiers mods{.shift = isDown({vk::shift, vk::lshift, vk::rshift})};
  // Uses the layout in force when the record arrives, so a key replayed after a layout switch
  // types the new layout's character.
  text_ += text::utf8ToUtf16(text::encodeUtf8(env.translateKey(event.vk, event.scan, env.layout, mods)));
}

void Screen::apply(const MouseEvent& event) {
  const int button = mouseButton(event.message, event.xButton);
  if (!isButtonDown(event.message)) {
    buttons_.erase(button);
    clicks_ += '^';
    return;
  }
  buttons_.insert(button);
  clicks_ += 'v';
  // The x coordinate doubles as a field number counted from 1: x = 2 focuses fields_[1], and 0 is
  // a click outside the fields. A click on the focused field must return early, since swapping
  // with its outdated entry would lose the typed text.
  const auto field = static_cast<std::size_t>(event.x);
  if (fields_.empty() || field == 0 || field > fields_.size() || field - 1 == focused_) return;
  fields_[focused_] = std::exchange(text_, fields_[field - 1]);
  focused_ = field - 1;
}

std::string Screen::text() const {
  if (fields_.empty()) return visible(text::utf16ToUtf8(text_));
  std::string all;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) all += '|';
    // The focused field is read from text_, the others from their stored entries. Two fields
    // holding ab and nothing come out as "ab|".
    all += text::utf16ToUtf8(i == focused_ ? text_ : fields_[i]);
  }
  return visible(all);
}

Keyboard::Keyboard() {
  core.onFocusChange({.window = testWindow, .processName = "notepad.exe"}, now);
}

// Sends one physical key event through the core, applies it to the screen if it was passed on,
// updates the physical key state, and then lets the worker run. The label is the name under which
// a key that never comes back appears in swallowed().
void Keyboard::key(std::uint32_t vk, bool down, std::string_view label) {
  // With Alt down, Windows sends the system variants of the messages. The release of Alt counts
  // too, as down_ still holds it at this point.
  const bool sys = down_.count(vk::lmenu) != 0 || vk == vk::lmenu;
  const std::uint32_t message = down ? (sys ? wmSysKeyDown : wmKeyDown) : (sys ? wmSysKeyUp : wmKeyUp);
  const KeyEvent event{
      .code = code_, .message = message, .vk = vk, .scan = vk & 0xFF, .extraInfo = extraInfo_, .injected = injected_};
  // Marks where this event's own outputs begin in the history, so older ones are not taken for its
  // replay.
  const std::size_t postedBefore = env.posted.size();
  if (core.onKeyEvent(event, now) == HookVerdict::passOn) {
    screen.apply(event, env);
  } else {
    // A withheld key counts as held, not swallowed, if the core posted a plain output for it, one
    // that is neither a replacement nor a selection.
    bool held = std::any_of(env.posted.begin() + static_cast<std::ptrdiff_t>(postedBefore), env.posted.end(),
                            [](const Output& o) { return !o.replacement && !o.selection; });
    // The key-up of a key-down delivered as text is dropped, not replayed: it was held too.
    if (!down && heldDown_.contains(vk)) held = true;
    if (down && held) heldDown_.insert(vk);
    // Equal neighbouring labels are merged, so the press and release of one key, or the whole
    // Shift sequence of a capital, give a single entry.
    if (!held && (swallowed_.empty() || swallowed_.back() != label)) swallowed_.emplace_back(label);
  }
  if (!down) heldDown_.erase(vk);
  if (down) {
    // Has to run before the insert below: a repeated key-down of a held Caps Lock finds the key in
    // down_ and does not toggle again.
    if (vk == vkCapital && !down_.contains(vk)) capsLock_ = !capsLock_;
    down_.insert(vk);
  } else {
    down_.erase(vk);
  }
  // Runs after down_ is updated, so the snapshot includes this event. Several doubts raised by one
  // event lead to one resync.
  if (std::exchange(env.keyStateDoubts, 0) > 0) resync();
  if (!workerStopped) runWorker();
}

void Keyboard::mouse(bool down, std::int32_t x) {
  const MouseEvent event{.message = down ? wmLButtonDown : wmLButtonUp, .x = x, .extraInfo = extraInfo_};
  mouseThroughHook(event);
  if (!workerStopped) runWorker();
}

void Keyboard::mouseThroughHook(const MouseEvent& event) {
  if (core.onMouseEvent(event, now) == HookVerdict::passOn) screen.apply(event);
}

// Reports the keys as the keyboard has them, which may differ from what the core saw after a
// lost=, unseen= or lockcaps setting.
void Keyboard::resync() {
  KeyStateSnapshot keys;
  keys.capsLock = capsLock_;
  for (const std::uint32_t vk : down_) keys.down[vk & 0xFF] = true;
  core.onKeyStateResync(keys);
}

void Keyboard::runWorker() {
  while (!env.queue.empty()) {
    // Taken off the queue before delivery, because delivery runs the core, which may post more to
    // the same queue. The loop goes on until those are delivered too.
    const Output output = std::move(env.queue.front());
    env.queue.pop_front();
    deliver(output);
  }
}

// What the worker and the system do with one output: drop a replacement the hook abandoned or whose
// window left the front, else send each record through the hook to the application.
void Keyboard::deliver(const Output& output) {
  if (output.mouse) {
    const bool mine = workerSendsClick(output);
    if (mine)
      mouseThroughHook(
          {.message = output.mouse->message, .x = output.mouse->x, .extraInfo = output.mouse->extraInfo});
    core.onOutputDone(output.seq, mine ? 1 : 0, now);
    return;
  }
  if (output.selection) {
    // The selection's conversion sends what it decides as it runs; here nothing but its report.
    const bool toCyrillic = output.forceToCyrillic.value_or(true);
    // Abandoned, or its window left the front: it writes nothing.
    const bool changes =
        env.selectionChanges && core.isLive(output) && (output.window == 0 || output.window == foreground);
    // Remembered only for jobs(), which marks such an output as dropped.
    if (!changes) dropped.insert(output.seq);
    if (!env.selectionReportsFirst) {
      core.onSelectionDone(output.seq, 0, changes, toCyrillic, now);
      return;
    }
    // SendInput may return before the hook has seen the records it sent.
    core.onSelectionDone(output.seq, 2, changes, toCyrillic, now);
    // The mark ties both Shift records to this output's sequence number. They match the count of 2
    // reported above and go to the core only, not to the screen.
    const std::uint64_t mark = markWith(testMarker, output.seq);
    (void)core.onKeyEvent({.message = wmKeyDown, .vk = vk::shift, .extraInfo = mark}, now);
    (void)core.onKeyEvent({.message = wmKeyUp, .vk = vk::shift, .extraInfo = mark}, now);
    return;
  }
  // Only replacements are dropped; plain key outputs are delivered whichever window is in front. A
  // window of 0 is not compared. The core is still told that the output is done, with 0 records
  // sent.
  if (output.replacement &&
      (!core.isLive(output) || (output.window != 0 && output.window != foreground))) {
    dropped.insert(output.seq);
    core.onOutputDone(output.seq, 0, now);
    return;
  }
  std::span<const KeyInput> sent = output.inputs;
  // Imitates a send that stops partway: with cut=3 and six records, only the first three go out.
  // The exchange clears cutNext, so one later replacement is cut, not all of them, and min() keeps
  // the count within the list.
  if (output.replacement && cutNext) {
    sent = sent.first(std::min(sent.size(), static_cast<std::size_t>(*std::exchange(cutNext, std::nullopt))));
  }
  bool shown = false;
  const auto send = [&](std::span<const KeyInput> inputs) {
    for (const KeyInput& input : inputs) {
      const bool up = (input.flags & keyEventKeyUp) != 0;
      const KeyEvent event{.message = up ? wmKeyUp : wmKeyDown, .vk = input.vk, .scan = input.scan,
                           .extraInfo = input.extraInfo};
      if (core.onKeyEvent(event, now) == HookVerdict::passOn) {
        screen.apply(event, env);
        shown = true;
      }
    }
  };
  send(sent);
  // Takes the full list and the number sent, so that a key whose release was cut off does not stay
  // down. These releases are not part of the count reported to the core.
  send(releasesAfterCut(output.inputs, static_cast<int>(sent.size())));  // as the worker does
  // A replacement of which no record got past the core changed nothing on the screen, so it is
  // listed as dropped as well.
  if (output.replacement && !shown) dropped.insert(output.seq);
  core.onOutputDone(output.seq, static_cast<int>(sent.size()), now);
}

void Keyboard::tap(std::uint32_t vk, std::string_view label) {
  key(vk, true, label);
  key(vk, false, label);
}

// Types a character as a user would, switching the layout only when the current one lacks it. A
// digit stays in either layout, while q typed in Russian switches to English first. A character in
// neither layout throws.
void Keyboard::typeChar(char32_t c) {
  const std::string label = text::encodeUtf8(c);
  const auto inLayout = [c](std::u32string_view plain, std::u32string_view shifted) {
    return plain.find(c) != std::u32string_view::npos || shifted.find(c) != std::u32string_view::npos;
  };
  const bool current = env.layout == layoutRu ? inLayout(ruPlain, ruShift) : inLayout(enPlain, enShift);
  if (!current) env.layout = env.layout == layoutRu ? layoutEn : layoutRu;
  const bool ru = env.layout == layoutRu;
  const std::u32string_view plain = ru ? ruPlain : enPlain;
  const std::u32string_view shifted = ru ? ruShift : enShift;
  if (const auto i = plain.find(c); i != std::u32string_view::npos) {
    tap(keyVks[i], label);
  } else if (const auto j = shifted.find(c); j != std::u32string_view::npos) {
    // Shift is pressed and released anew around each shifted character, so the core sees a full
    // Shift stroke for it.
    key(vkLShift, true, label);
    tap(keyVks[j], label);
    key(vkLShift, false, label);
  } else {
    throw std::invalid_argument("no key types " + label);
  }
}

void Keyboard::type(std::string_view transcript) {
  for (const std::string_view token : split(transcript, ' ')) {
    typeToken(token);
    // Updated only after a token is finished, so during a token such as @run the environment still
    // has the value from before it, while deliver() compares with the keyboard's own foreground.
    env.foreground = foreground;
  }
}

// The order of the branches is the grammar. +300 advances the clock, @ changes a setting, %, ~ and
// ! are prefixes, a + further in makes a chord, a trailing _ or ^ presses or releases, and the
// rest is a named key or plain text. A lone + passes all the special cases and is typed.
void Keyboard::typeToken(std::string_view token) {
  {
    if (token.front() == '+' && token.size() > 1) {
      now += std::chrono::milliseconds(std::stoi(std::string(token.substr(1))));
    } else if (token.front() == '@') {
      const std::string_view setting = token.substr(1);
      const auto on = [&](std::string_view name) {
        // True only for the name, one separator and a 1: auto=1 has 4 + 2 characters. Another last
        // character, as in auto=0, switches the setting off.
        return setting.size() == name.size() + 2 && setting.starts_with(name) && setting.back() == '1';
      };
      if (setting.starts_with("auto=")) {
        env.store.update([&](AppConfig& c) { c.AutoSwitch = on("auto"); });
      } else if (setting.starts_with("double=")) {
        env.store.update([&](AppConfig& c) { c.DoubleShift = on("double"); });
      } else if (setting.starts_with("ctrll=")) {
        env.store.update([&](AppConfig& c) { c.SecondaryHotkey = on("ctrll"); });
      } else if (setting.starts_with("esc=")) {
        env.store.update([&](AppConfig& c) { c.EscUndo = on("esc"); });
      } else if (setting.starts_with("fg=")) {
        foreground = testWindow;
        core.onFocusChange({.window = testWindow, .processName = std::string(setting.substr(3))}, now);
      } else if (setting == "nowindow") {
        foreground = 0;
        core.onFocusChange({}, now);
      } else if (setting == "password" || setting == "elevated") {
        FocusInfo focus{.window = testWindow, .processName = "notepad.exe"};
        (setting == "password" ? focus.passwordField : focus.elevated) = true;
        core.onFocusChange(focus, now);
      } else if (setting == "away") {
        // Changes the front window without telling the core, as when the focus event is late;
        // arrive sends that event.
        foreground = testWindow + 1;
      } else if (setting == "arrive") {
        core.onFocusChange({.window = foreground, .processName = "other.exe"}, now);
      } else if (setting.starts_with("paused=")) {
        env.pausedFlag = on("paused");
      } else if (setting.starts_with("click") || setting.starts_with("press")) {
        // The number starts at index 6, after a five-letter word and one separator, so click=2
        // presses at x = 2 and a bare click at 0. A press stays down until release.
        const std::int32_t x = setting.size() > 6 ? std::stoi(std::string(setting.substr(6))) : 0;
        mouse(true, x);
        if (setting.starts_with("click")) mouse(false, x);
      } else if (setting == "release") {
        mouse(false, 0);
      } else if (setting == "admin") {
        env.pointerOverAdmin = true;
      } else if (setting == "stop") {
        workerStopped = true;
      } else if (setting == "run") {
        workerStopped = false;
        runWorker();
      } else if (setting.starts_with("wordkeys=") || setting.starts_with("selkeys=") ||
                 setting.starts_with("selalt=")) {
        const std::string_view name = setting.substr(0, setting.find('='));
        const std::optional<HotkeyChord> chord = parseChord(setting.substr(name.size() + 1));
        if (!chord) throw std::invalid_argument("unreadable chord " + std::string(token));
        env.store.update([&](AppConfig& c) {
          (name == "wordkeys"  ? c.SecondaryHotkeyKeys
           : name == "selkeys" ? c.SelectionHotkeyKeys
                               : c.SelectionHotkeyAltKeys) = *chord;
        });
      } else if (setting.starts_with("sel=")) {
        env.store.update([&](AppConfig& c) { c.SelectionHotkey = on("sel"); });
      } else if (setting == "nosel") {
        env.selectionChanges = false;
      } else if (setting == "selfirst") {
        env.selectionReportsFirst = true;
      } else if (setting == "one") {
        // Delivers one output even while the worker is stopped, so a test can place keys between
        // two deliveries.
        if (!env.queue.empty()) {
          const Output output = std::move(env.queue.front());
          env.queue.pop_front();
          deliver(output);
        }
      } else if (setting.starts_with("injected=")) {
        env.store.update([&](AppConfig& c) { c.CorrectInjectedKeys = on("injected"); });
      } else if (setting.starts_with("lost=")) {
        // Changes the physical state without an event, so the core's idea of the key is wrong
        // until a resync. unseen= does the opposite.
        down_.erase(keyVk(setting.substr(5)));
      } else if (setting.starts_with("unseen=")) {
        down_.insert(keyVk(setting.substr(7)));
      } else if (setting == "lockcaps") {
        capsLock_ = !capsLock_;
      } else if (setting == "resync") {
        resync();
      } else if (setting == "form") {
        screen.makeForm();
      } else if (setting.starts_with("full=")) {
        env.queueFull = on("full");
      } else if (setting.starts_with("cut=")) {
        cutNext = std::stoi(std::string(setting.substr(4)));
      } else if (setting == "tick") {
        // The list of clicks is emptied before they are replayed, so one added during the replay
        // waits for the next tick.
        core.onTick(now);
        // What the hook sent itself passes through the hook after the tick, in order.
        for (const MouseInput& click : std::exchange(env.sentByHook, {})) {
          mouseThroughHook({.message = click.message, .x = click.x, .extraInfo = click.extraInfo});
        }
      } else if (setting.starts_with("decide=")) {
        const std::string_view d = setting.substr(7);
        // Anything other than ru or en forces the word to be kept.
        env.forcedDecision = d == "ru" ? swapToRussian : d == "en" ? swapToEnglish : swapKeep;
      } else {
        throw std::invalid_argument("unknown setting " + std::string(token));
      }
    } else if (token.front() == '%') {
      injected_ = true;
      type(token.substr(1));
      injected_ = false;
    } else if (token.front() == '~' || token.front() == '!') {
      // ~ stamps the events with the test marker and ! gives them a negative hook code; the other
      // value is exchanged with itself and stays. Both are restored afterwards, so prefixes
      // combine: ~!a carries the marker and the code.
      const std::uint64_t savedExtra =
          std::exchange(extraInfo_, token.front() == '~' ? testMarker : extraInfo_);
      const int savedCode = std::exchange(code_, token.front() == '!' ? -1 : code_);
      type(token.substr(1));
      extraInfo_ = savedExtra;
      code_ = savedCode;
    } else if (token.find('+') != std::string_view::npos && token.size() > 1) {
      const std::vector<std::string_view> parts = split(token, '+');
      // Keys go down from left to right and come up in reverse: CTRL+SHIFT+C presses Ctrl, then
      // Shift, taps C, and releases Shift before Ctrl.
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) key(keyVk(parts[i]), true, token);
      tap(keyVk(parts.back()), token);
      for (std::size_t i = parts.size() - 1; i-- > 0;) key(keyVk(parts[i]), false, token);
    } else if (token.size() > 1 && (token.back() == '_' || token.back() == '^')) {
      const std::string_view name = token.substr(0, token.size() - 1);
      key(keyVk(name), token.back() == '_', name);
    } else if (namedKeys().contains(token)) {
      tap(keyVk(token), token);
    } else {
      for (const char32_t c : text::decodeUtf8(token)) typeChar(c);
    }
  }
}

// Describes the posted replacements and selections in posting order, including those still waiting
// in the queue. Plain key outputs get no entry of their own.
std::vector<std::string> Keyboard::jobs() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < env.posted.size(); ++i) {
    const Output& output = env.posted[i];
    if (output.selection) {
      std::string s = "selection";
      if (output.forceToCyrillic) s += *output.forceToCyrillic ? " ru" : " en";
      if (dropped.contains(output.seq)) s += " dropped";
      out.push_back(std::move(s));
      continue;
    }
    if (!output.replacement) continue;
    int backspaces = 0;
    std::u16string typed;
    for (const KeyInput& input : output.inputs) {
      // Releases are skipped so that a press and its release count once. Two Backspace presses
      // followed by the units of да, with a switch to Cyrillic, read "2 «да» ru"; without a switch
      // value the entry ends in en.
      if ((input.flags & keyEventKeyUp) != 0) continue;
      if (input.vk == vk::back) ++backspaces;
      if (input.vk == vk::enter) typed += u'\n';  // a job that presses Enter itself
      if (input.vk == 0) typed += static_cast<char16_t>(input.scan);
    }
    std::string s = std::to_string(backspaces) + " «" + visible(text::utf16ToUtf8(typed)) + "» " +
                    (output.switchToCyrillic.value_or(false) ? "ru" : "en");
    // The key that ended the word, withheld and posted right behind it as a press and a release.
    if (i + 1 < env.posted.size()) {
      const auto& next = env.posted[i + 1].inputs;
      if (!env.posted[i + 1].replacement && next.size() == 2 && next[0].vk == next[1].vk &&
          (next[0].vk == vk::enter || next[0].vk == vk::tab) && (next[1].flags & keyEventKeyUp) != 0) {
        s += next[0].vk == vk::enter ? " + enter" : " + tab";
      }
    }
    if (output.window != testWindow) s += " @" + std::to_string(output.window);
    if (dropped.contains(output.seq)) s += " dropped";
    out.push_back(std::move(s));
  }
  return out;
}

// Puts the core's state on one line: the word being typed, the last word and the tail after it,
// then nav and undo if they apply.
std::string Keyboard::state() {
  const TypingState st = core.state();
  std::string s =
      "«" + text::encodeUtf8(st.buffer) + "» «" + visible(st.lastWord) + "» «" + visible(st.lastTail) + "»";
  if (st.afterNavigation) s += " nav";
  if (st.lastConv) s += " undo";
  return s;
}

std::string Keyboard::swallowed() const {
  std::string s;
  for (const std::string& label : swallowed_) s += (s.empty() ? "" : " ") + label;
  return s;
}

// Each case gets a new Keyboard, so no text, setting or clock carries over. The checks are
// EXPECTs, so one failing case does not hide the next, and the trace names the case.
void run(const std::vector<Transcript>& cases) {
  for (const Transcript& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.keys);
    Keyboard kb;
    kb.type(c.keys);
    EXPECT_EQ(kb.jobs(), c.jobs);
    EXPECT_EQ(kb.state(), c.state);
    EXPECT_EQ(kb.conversions(), c.conversions);
    EXPECT_EQ(kb.env.flashes, c.conversions + c.undos);
    EXPECT_EQ(kb.swallowed(), c.swallowed);
    // A null screen or clicks means the case does not check it; an empty string is still compared.
    // Cases that check clicks must also leave no button pressed.
    if (c.screen != nullptr) {
      EXPECT_EQ(kb.screen.text(), c.screen);
    }
    if (c.clicks != nullptr) {
      EXPECT_EQ(kb.screen.clicks(), c.clicks);
      EXPECT_TRUE(kb.screen.buttonsDown().empty());
    }
  }
}

}  // namespace zemvo::test
