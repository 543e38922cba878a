#include "hook/typing.h"

#include <algorithm>
#include <utility>

#include "convert/convert.h"
#include "lang/lang_model.h"
#include "text/text.h"

namespace zemvo {
namespace {

bool isShiftKey(std::uint32_t vk) noexcept {
  return vk == vkKeyShift || vk == vkKeyLShift || vk == vkKeyRShift;
}

bool isNavigationKey(std::uint32_t vk) noexcept {
  return vk == vkKeyEscape || (vk >= vkKeyPrior && vk <= vkKeyDown) || vk == vkKeyDelete;
}

bool isControlChar(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

void dropLastCodePoint(std::string& utf8) {
  while (!utf8.empty()) {
    const auto byte = static_cast<unsigned char>(utf8.back());
    utf8.pop_back();
    if ((byte & 0xC0) != 0x80) return;
  }
}

// The target dictionary's word test, as smartConvert wants it.
std::string convertWord(std::string_view word, bool toCyrillic) {
  const LangData& lang = getLangData();
  const WordTable& target = toCyrillic ? lang.wordsRu : lang.wordsEn;
  const KnownWordTest known = [&target](const std::string& lower) { return target.contains(lower); };
  return smartConvert(word, toCyrillic, known);
}

}  // namespace

HookVerdict TypingCore::onKeyEvent(const KeyEvent& event, MonoTime now) {
  if (event.code < 0) return HookVerdict::passOn;
  if (event.extraInfo == marker_) return HookVerdict::passOn;
  if (env_.replacing() || env_.paused()) return HookVerdict::passOn;

  const AppConfig config = env_.config();
  const bool keyDown = event.message == wmKeyDown || event.message == wmSysKeyDown;
  const bool keyUp = event.message == wmKeyUp || event.message == wmSysKeyUp;

  if (config.DoubleShift && isShiftKey(event.vk)) {
    const bool otherModifier = keyDown && anyModifierDown();
    if (shiftTaps_.onShiftEvent(keyDown, keyUp, otherModifier, now)) env_.startManualHotkey();
    return HookVerdict::passOn;
  }
  if (!keyDown) return HookVerdict::passOn;

  shiftTaps_.onOtherKeyDown();
  {
    const std::lock_guard lock(bufferMu_);
    st_.lastKeyAt = now;
  }
  const ForegroundProgram fg = env_.foreground();
  if (!fg.name.empty() && env_.isProcessExcluded(fg.name)) return HookVerdict::passOn;

  if (ctrlShiftLFires(config.SecondaryHotkey, event.vk,
                      [this](std::uint32_t vk) { return env_.isKeyDown(vk); })) {
    env_.startManualHotkey();
    return HookVerdict::swallow;
  }
  if (event.vk == vkKeyEscape && config.EscUndo && escUndo(fg.window, now)) return HookVerdict::swallow;

  {
    const std::lock_guard lock(bufferMu_);
    st_.lastConv.reset();
  }
  if (anyModifierDown()) {
    clearBuffer();
    return HookVerdict::passOn;
  }

  if (event.vk == vkKeyBack) {
    backspaceRule();
    return HookVerdict::passOn;
  }
  if (isNavigationKey(event.vk)) {
    const std::lock_guard lock(bufferMu_);
    st_.buffer.clear();
    st_.lastWord.clear();
    st_.lastTail.clear();
    st_.lastConv.reset();
    st_.afterNavigation = true;
    return HookVerdict::passOn;
  }
  if (event.vk == vkKeySpace || event.vk == vkKeyTab || event.vk == vkKeyReturn) {
    return wordBoundary(event, config, fg.window, now);
  }
  characterRule(event, fg.window);
  return HookVerdict::passOn;
}

bool TypingCore::anyModifierDown() {
  return env_.isKeyDown(vkKeyControl) || env_.isKeyDown(vkKeyMenu) || env_.isKeyDown(vkKeyLWin) ||
         env_.isKeyDown(vkKeyRWin);
}

void TypingCore::characterRule(const KeyEvent& event, WindowHandle window) {
  const LayoutHandle layout = env_.layoutOf(window);
  const std::u32string typed = env_.translateKey(event.vk, event.scan, layout);
  if (typed.empty()) return;
  for (const char32_t c : typed) {
    if (isControlChar(c)) return;
  }
  const std::lock_guard lock(bufferMu_);
  st_.buffer += typed;
}

void TypingCore::backspaceRule() {
  const std::lock_guard lock(bufferMu_);
  if (!st_.buffer.empty()) {
    st_.buffer.pop_back();
    if (st_.buffer.empty()) {
      st_.lastWord.clear();
      st_.lastTail.clear();
    }
  } else if (!st_.lastTail.empty()) {
    dropLastCodePoint(st_.lastTail);
  } else if (!st_.lastWord.empty()) {
    st_.buffer = text::decodeUtf8(st_.lastWord);
    st_.buffer.pop_back();
    st_.lastWord.clear();
    st_.lastTail.clear();
  }
}

HookVerdict TypingCore::wordBoundary(const KeyEvent& event, const AppConfig& config, WindowHandle window,
                                     MonoTime now) {
  const bool enter = event.vk == vkKeyReturn;
  const char separator = event.vk == vkKeySpace ? ' ' : event.vk == vkKeyTab ? '\t' : '\n';
  std::string word;
  std::string previousWord;
  bool afterNavigation = false;
  {
    const std::lock_guard lock(bufferMu_);
    word = text::encodeUtf8(st_.buffer);
    previousWord = st_.lastWord;
    afterNavigation = std::exchange(st_.afterNavigation, false);
    if (!word.empty()) {
      st_.lastWord = word;
      st_.lastTail.assign(1, separator);
      st_.buffer.clear();
    } else if (!previousWord.empty()) {
      st_.lastTail += separator;
    }
  }
  if (!config.AutoSwitch || word.empty()) return HookVerdict::passOn;

  const SwapResult decision = env_.decide(word, env_.userExceptions(), previousWord, afterNavigation);
  if (decision == swapKeep) return HookVerdict::passOn;
  const bool toCyrillic = decision == swapToRussian;
  std::string converted = convertWord(word, toCyrillic);
  if (converted == word) return HookVerdict::passOn;

  {
    const std::lock_guard lock(bufferMu_);
    st_.lastWord = converted;
    st_.lastConv = LastConvRecord{.original = word,
                                  .converted = converted,
                                  .tail = enter ? std::string() : std::string(1, separator),
                                  .toCyrillic = toCyrillic,
                                  .at = now,
                                  .pressedEnter = enter};
  }
  const auto backspaces = static_cast<int>(text::codePointCount(word) + (enter ? 0 : 1));
  if (!enter) converted += separator;
  env_.postReplacement(backspaces, converted, enter, window, toCyrillic);
  env_.incrementConversionCount();
  env_.flashTrayIcon();
  return enter ? HookVerdict::swallow : HookVerdict::passOn;
}

bool TypingCore::escUndo(WindowHandle window, MonoTime now) {
  LastConvRecord undone;
  {
    const std::lock_guard lock(bufferMu_);
    if (!st_.lastConv || st_.lastConv->pressedEnter || now - st_.lastConv->at > escUndoWindow) return false;
    undone = std::move(*st_.lastConv);
    st_.lastConv.reset();
    if (undone.ofBuffer) {
      st_.buffer = text::decodeUtf8(undone.original);
    } else {
      st_.lastWord = undone.original;
    }
  }
  const auto backspaces =
      static_cast<int>(text::codePointCount(undone.converted) + text::codePointCount(undone.tail));
  env_.postReplacement(backspaces, undone.original + undone.tail, false, window, !undone.toCyrillic);
  const std::string learned = undoneWordToLearn(undone.original);
  if (!learned.empty()) env_.addUserException(learned);
  env_.flashTrayIcon();
  return true;
}

void TypingCore::triggerManualHotkey(MonoTime now) {
  if (env_.replacing() || env_.paused()) return;
  const WindowHandle window = env_.foreground().window;

  std::u32string source;
  std::string tail;
  bool fromBuffer = false;
  {
    const std::lock_guard lock(bufferMu_);
    if (!st_.buffer.empty()) {
      source = st_.buffer;
      fromBuffer = true;
    } else if (!st_.lastWord.empty()) {
      source = text::decodeUtf8(st_.lastWord);
      tail = st_.lastTail;
    } else {
      return;
    }
  }
  const bool toCyrillic = manualToCyrillic(source);
  const std::string original = text::encodeUtf8(source);
  std::string converted = convertWord(original, toCyrillic);
  if (converted == original) return;

  const auto backspaces = static_cast<int>(source.size() + text::codePointCount(tail));
  {
    const std::lock_guard lock(bufferMu_);
    if (fromBuffer) {
      st_.buffer = text::decodeUtf8(converted);
    } else {
      st_.lastWord = converted;
    }
    st_.lastConv = LastConvRecord{.original = original,
                                  .converted = converted,
                                  .tail = tail,
                                  .toCyrillic = toCyrillic,
                                  .at = now,
                                  .ofBuffer = fromBuffer};
  }
  env_.postReplacement(backspaces, converted + tail, false, window, toCyrillic);
  env_.incrementConversionCount();
  env_.flashTrayIcon();
}

void TypingCore::clearBuffer() {
  const std::lock_guard lock(bufferMu_);
  st_.buffer.clear();
  st_.lastWord.clear();
  st_.lastTail.clear();
  st_.afterNavigation = false;
  st_.lastConv.reset();
}

double TypingCore::secondsSinceLastKeystroke(MonoTime now) {
  const std::lock_guard lock(bufferMu_);
  if (!st_.lastKeyAt) return 9999.0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *st_.lastKeyAt).count();
  const std::int64_t wholeSeconds = elapsed / 1'000'000'000;
  return static_cast<double>(wholeSeconds) + static_cast<double>(elapsed % 1'000'000'000) / 1e9;
}

TypingState TypingCore::state() {
  const std::lock_guard lock(bufferMu_);
  return st_;
}

std::array<std::uint8_t, 256> translationKeyState(const std::function<bool(std::uint32_t)>& isKeyDown) {
  std::array<std::uint8_t, 256> keys{};
  if (isKeyDown(vkKeyShift) || isKeyDown(vkKeyLShift) || isKeyDown(vkKeyRShift)) keys[vkKeyShift] = 0x80;
  if (isKeyDown(vkKeyControl)) keys[vkKeyControl] = 0x80;
  if (isKeyDown(vkKeyMenu)) keys[vkKeyMenu] = 0x80;
  return keys;
}

std::u32string decodeTranslatedUnits(int count, std::span<const char16_t> units) {
  if (count <= 0) return {};
  const std::size_t n = std::min({static_cast<std::size_t>(count), std::size_t{8}, units.size()});
  return text::decodeUtf8(text::utf16ToUtf8(std::u16string_view(units.data(), n)));
}

std::string imageFileName(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return text::utf16ToUtf8(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace zemvo
