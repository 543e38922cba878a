/*
 * Converts selected text, builds the key records that type or reselect it, and borrows the
 * clipboard to read a selection. The copy flow saves the clipboard, notes its sequence number,
 * sends the chord, waits, reads and restores; that order is what protects the user's content.
 * ClipboardWatch covers what happens later: its events pass through finish, so a watch gives at
 * most one action other than none. Text in between stays in the wiped types, and new temporaries
 * should too.
 */
#include "selection/selection.h"

#include <utility>

#include "decide/decide.h"
#include "hook/keys.h"
#include "text/text.h"

namespace zemvo {
namespace {

text::WipedU32String decode16(std::u16string_view text) {
  return text::decodeUtf8Wiped(text::utf16ToUtf8Wiped(text));
}

text::WipedU16String encode16(std::u32string_view text) {
  return text::utf8ToUtf16Wiped(text::encodeUtf8Wiped(text));
}

}  // namespace

bool selectionToCyrillic(std::u16string_view text) {
  std::size_t latin = 0;
  std::size_t cyrillic = 0;
  for (const char32_t c : decode16(text)) {
    if (text::isASCIILetter(c)) ++latin;
    if (text::isCyrillic(c)) ++cyrillic;
  }
  // Six Latin letters against three Cyrillic ones give true; three against three give false.
  return latin > cyrillic;
}

text::WipedU16String convertSelectionText(std::u16string_view source, bool toCyrillic) {
  const text::WipedU32String cps = decode16(source);
  text::WipedU32String out;
  out.reserve(cps.size());
  std::size_t i = 0;
  // Each pass consumes one whole run of white space or of other characters, so it always advances:
  // "ab  cd" takes three passes.
  while (i < cps.size()) {
    const std::size_t start = i;
    if (text::isWhiteSpace(cps[i])) {
      while (i < cps.size() && text::isWhiteSpace(cps[i])) ++i;
      out.append(cps, start, i - start);
      continue;
    }
    while (i < cps.size() && !text::isWhiteSpace(cps[i])) ++i;
    const text::WipedString word = text::encodeUtf8Wiped(std::u32string_view(cps).substr(start, i - start));
    out += text::decodeUtf8Wiped(convertWithDictionaryWiped(word, toCyrillic));
  }
  return encode16(out);
}

text::WipedU16String SelectionConverter::convert(std::u16string_view text, bool toCyrillic) {
  // The remembered source is used only for an exact match in the opposite direction; edited text,
  // or the same direction again, goes through the rules.
  const bool back = !result_.empty() && text == result_ && toCyrillic != toCyrillic_;
  text::WipedU16String converted = back ? source_ : convertSelectionText(text, toCyrillic);
  // source_ may just have been copied into `converted`, so it is overwritten only now. After an
  // undo the two texts have changed places, so converting once more brings the earlier result
  // back.
  source_ = text;
  result_ = converted;
  toCyrillic_ = toCyrillic;
  return converted;
}

void SelectionConverter::forget() {
  source_.wipe();
  result_.wipe();
}

// "a", a surrogate pair and CR LF are five units but three steps. An unpaired surrogate, or a CR
// or LF alone, counts as one step.
std::size_t caretSteps(std::u16string_view text) noexcept {
  std::size_t steps = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool pairedHigh = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const bool crlf = unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
    if (pairedHigh || crlf) ++i;
    ++steps;
  }
  return steps;
}

text::WipedVector<KeyInput> typingInputs(std::u16string_view typed, std::uint64_t mark) {
  text::WipedVector<KeyInput> inputs;
  inputs.reserve(2 * typed.size());
  // A character outside the BMP goes out as two units, each with its own down and up record.
  for (const char16_t unit : typed) {
    inputs.push_back(makeUnicodeInput(unit, false, mark));
    inputs.push_back(makeUnicodeInput(unit, true, mark));
  }
  return inputs;
}

std::vector<KeyInput> reselectInputs(std::size_t steps, std::uint64_t mark) {
  std::vector<KeyInput> inputs;
  // Nothing to select, so not even Shift is pressed.
  if (steps == 0) return inputs;
  inputs.reserve(2 * steps + 2);
  inputs.push_back(makeKeyInput(vk::shift, 0, mark));
  for (std::size_t i = 0; i < steps; ++i) {
    // The extended flag marks the arrow key, as opposed to Left on the numeric keypad.
    inputs.push_back(makeKeyInput(vk::left, keyEventExtended, mark));
    inputs.push_back(makeKeyInput(vk::left, keyEventExtended | keyEventKeyUp, mark));
  }
  inputs.push_back(makeKeyInput(vk::shift, keyEventKeyUp, mark));
  return inputs;
}

std::vector<KeyInput> ctrlChordInputs(std::uint16_t letterVk, std::uint64_t mark) {
  return {makeKeyInput(vk::control, 0, mark), makeKeyInput(letterVk, 0, mark),
          makeKeyInput(letterVk, keyEventKeyUp, mark), makeKeyInput(vk::control, keyEventKeyUp, mark)};
}

std::vector<std::uint32_t> formatsToSave(std::span<const std::uint32_t> listed) {
  constexpr std::uint32_t cfText = 1, cfOemText = 7, cfDib = 8, cfLocale = 16, cfDibV5 = 17;
  const auto isText = [](std::uint32_t f) {
    return f == cfText || f == cfOemText || f == clipboardUnicodeText;
  };
  const auto isDib = [](std::uint32_t f) { return f == cfDib || f == cfDibV5; };
  std::vector<std::uint32_t> kept;
  bool haveText = false;
  bool haveDib = false;
  for (const std::uint32_t format : listed) {
    if (format == cfLocale) continue;
    // exchange returns the old flag while setting it, so the first text format passes and later
    // ones are skipped. Listed 13, 16, 1, 7, 8, 17 becomes 13, 8. The flag is touched only when
    // the format is a text one.
    if (isText(format) && std::exchange(haveText, true)) continue;
    if (isDib(format) && std::exchange(haveDib, true)) continue;
    kept.push_back(format);
  }
  return kept;
}

std::optional<ClipboardContent> saveClipboard(ClipboardPort& port) {
  // Nothing means the clipboard could not be opened; an opened clipboard with no readable format
  // gives an empty content instead.
  if (!port.open()) return std::nullopt;
  ClipboardContent content;
  for (const std::uint32_t format : formatsToSave(port.formats())) {
    if (auto bytes = port.get(format)) content.push_back({format, std::move(*bytes)});
  }
  port.close();
  return content;
}

bool restoreClipboard(ClipboardPort& port, const ClipboardContent& content) {
  // Another program may hold the clipboard longer than one open waits (a clipboard manager reading the
  // copy): the user's content is worth a few more tries.
  constexpr int attempts = 3;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!port.open()) continue;
    // Each attempt starts by clearing, so formats put by a failed one do not remain beside the new
    // ones. After the first failure the remaining puts are skipped. A false result does not mean
    // the clipboard is untouched, as clear may already have run.
    bool ok = port.clear();
    for (const ClipboardItem& item : content) ok = ok && port.put(item.format, item.bytes);
    port.close();
    if (ok) return true;
  }
  return false;
}

std::optional<text::WipedU16String> copySelectionViaClipboard(ClipboardPort& port,
                                                              std::chrono::milliseconds limit,
                                                              CopyAttempt* attempt) {
  std::optional<ClipboardContent> saved = saveClipboard(port);
  if (!saved) return std::nullopt;
  // Read after saving and before the chord, so that a change made by the copy is seen even if it
  // comes before the wait begins.
  const std::uint32_t before = port.sequence();
  // Filled before the chord, so the caller has the saved content on every later return. When
  // saving fails, `attempt` is not written at all.
  if (attempt != nullptr) *attempt = {.saved = *saved, .sequence = before, .unanswered = false};
  // No key was taken, so no copy is to be expected: there is no wait, and `unanswered` stays
  // false.
  if (port.sendCopyChord() == 0) return std::nullopt;
  // Ctrl+C with nothing selected leaves the clipboard as it was: no change means no selection.
  if (!port.waitForChange(before, limit)) {
    if (attempt != nullptr) attempt->unanswered = true;
    return std::nullopt;
  }
  std::optional<ClipboardBytes> bytes;
  // A failed open or a copy without Unicode text leaves `bytes` unset, but the restore below still
  // runs, because the clipboard has changed by now.
  if (port.open()) {
    bytes = port.get(clipboardUnicodeText);
    port.close();
  }
  (void)restoreClipboard(port, *saved);
  if (!bytes) return std::nullopt;
  text::WipedU16String copied = unicodeTextFromBytes(*bytes);
  if (copied.empty()) return std::nullopt;
  return copied;
}

ClipboardWatch::ClipboardWatch(Kind kind, Clock::time_point now) noexcept
    : kind_(kind),
      deadline_(now + (kind == Kind::lateCopy ? Clock::duration(lateCopyTime) : unreadPasteTime)) {}

ClipboardWatch::Action ClipboardWatch::finish(Action action) noexcept {
  // The first ending wins: once read() has returned restore, a tick past the deadline returns
  // none.
  if (over_) return Action::none;
  over_ = true;
  return action;
}

ClipboardWatch::Action ClipboardWatch::changed(By by, bool userInput) noexcept {
  // `leave` ends the watch as well, so a copy by the target that follows the user's own change is
  // not undone.
  return finish(kind_ == Kind::lateCopy && by == By::target && !userInput ? Action::restore : Action::leave);
}

ClipboardWatch::Action ClipboardWatch::read() noexcept {
  // For a late copy a read means nothing, and the watch goes on.
  return kind_ == Kind::unreadPaste ? finish(Action::restore) : Action::none;
}

ClipboardWatch::Action ClipboardWatch::tick(Clock::time_point now, bool targetAnswers) noexcept {
  // A tick exactly at the deadline already ends the watch.
  return now < deadline_ ? Action::none : end(targetAnswers);
}

ClipboardWatch::Action ClipboardWatch::end(bool targetAnswers) noexcept {
  // No late copy came: the clipboard still holds the user's content. An unread paste from a program
  // that answers is not coming; one from a hung program may, and gets the conversion.
  if (kind_ == Kind::lateCopy) return finish(Action::leave);
  return finish(targetAnswers ? Action::restore : Action::keepResult);
}

text::WipedU16String unicodeTextFromBytes(std::span<const std::uint8_t> bytes) {
  text::WipedU16String out;
  // Bytes 41 00 00 00 42 00 give "A": the zero unit stops the loop. An odd last byte is ignored,
  // and fewer than two bytes give an empty text.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    out += unit;
  }
  return out;
}

ClipboardBytes unicodeTextToBytes(std::u16string_view text) {
  ClipboardBytes bytes;
  bytes.reserve(2 * text.size() + 2);
  // Low byte first: U+043F becomes 3F 04, and with the terminator 3F 04 00 00. An empty text still
  // yields the two zero bytes.
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace zemvo
