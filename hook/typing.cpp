#include "hook/typing.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "text/text.h"

namespace zemvo {
namespace {

// A pause longer than this between two words ends their run: the word before no longer goes with the next.
constexpr std::chrono::nanoseconds runPauseLimit{4'000'000'000};

// The last word of a run converted as one (its words are separated by Space or Tab).
std::string_view lastWordOf(std::string_view words) noexcept {
  const std::size_t separator = words.find_last_of(" \t");
  return separator == std::string_view::npos ? words : words.substr(separator + 1);
}

bool isNavigationKey(std::uint32_t code) noexcept {
  return code == vk::escape || (code >= vk::prior && code <= vk::down) || code == vk::del;
}

bool isControlChar(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The record that sends a real key event again, as the key it was.
KeyInput replayRecord(const KeyEvent& event, bool keyDown, std::uint64_t mark) noexcept {
  const std::uint32_t flags = (keyDown ? 0 : keyEventKeyUp) | (event.extended ? keyEventExtended : 0);
  return KeyInput{.vk = static_cast<std::uint16_t>(event.vk),
                  .scan = static_cast<std::uint16_t>(event.scan),
                  .flags = flags,
                  .extraInfo = mark};
}

void dropLastCodePoint(text::WipedString& utf8) {
  while (!utf8.empty()) {
    const auto byte = static_cast<unsigned char>(utf8.back());
    utf8.pop_back();
    if ((byte & 0xC0) != 0x80) return;
  }
}

}  // namespace

bool isChord(const HotkeyChord& chord, std::uint32_t code, const KeyModifiers& m) noexcept {
  const auto key = [](std::uint32_t c) { return c == vk::cancel ? vk::pause : c; };
  return chord.vk != 0 && key(chord.vk) == key(code) && chord.control == m.control && chord.alt == m.alt &&
         chord.shift == m.shift;
}

bool isSelectionChord(const AppConfig& config, std::uint32_t code, const KeyModifiers& m) noexcept {
  return isChord(config.SelectionHotkeyKeys, code, m) || isChord(config.SelectionHotkeyAltKeys, code, m);
}

bool mayActHere(const FocusInfo& focus, bool excluded, bool paused) noexcept {
  return !paused && !excluded && !focus.passwordField && !focus.elevated && !focus.ownWindow;
}

bool isPasswordField(std::u16string_view focusClass, std::uint32_t style,
                     std::optional<std::uint32_t> accessibleState) noexcept {
  constexpr std::uint32_t esPassword = 0x20;
  constexpr std::uint32_t stateProtected = 0x20000000;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  const std::u16string_view edit = u"edit";
  const bool isEdit = focusClass.size() == edit.size() &&
                      std::equal(focusClass.begin(), focusClass.end(), edit.begin(),
                                 [&](char16_t a, char16_t b) { return lower(a) == b; });
  return (isEdit && (style & esPassword) != 0) || (accessibleState && (*accessibleState & stateProtected) != 0);
}

bool isHigherIntegrity(std::optional<std::uint32_t> own, std::optional<std::uint32_t> target) noexcept {
  if (!own) return false;
  return !target || *target > *own;
}

HookVerdict TypingCore::onKeyEvent(const KeyEvent& event, MonoTime now) {
  if (event.code < 0) return HookVerdict::passOn;
  const bool keyDown = event.message == wmKeyDown || event.message == wmSysKeyDown;
  const bool keyUp = event.message == wmKeyUp || event.message == wmSysKeyUp;
  if (const auto seq = markedSeq(marker_, event.extraInfo)) return onMarkedEvent(*seq, keyDown, now);
  if (!keyDown && !keyUp) return HookVerdict::passOn;
  return onRealEvent(event, keyDown, now);
}

std::deque<TypingCore::Pending>::iterator TypingCore::findPending(std::uint16_t seq) {
  return std::find_if(pending_.begin(), pending_.end(), [seq](const Pending& p) { return p.seq == seq; });
}

HookVerdict TypingCore::onMarkedEvent(std::uint16_t seq, bool keyDown, MonoTime now) {
  const auto found = findPending(seq);
  if (found == pending_.end()) return HookVerdict::passOn;
  auto at = static_cast<std::size_t>(found - pending_.begin());
  // The system keeps the worker's order: whatever was posted before this output has passed, except
  // that a selection ends with its report.
  for (std::size_t k = 0; k < at;) {
    if (pending_[k].selection) {
      ++k;
    } else {
      passed(pending_.begin() + static_cast<std::ptrdiff_t>(k), now);
      --at;
    }
  }
  Pending& p = pending_[at];
  ++p.seen;
  progress(now);
  // An abandoned replacement's key-downs are swallowed, its key-ups pass: a key whose key-down went out
  // must not stay down. A selection's events pass: its worker stops before writing, and half a chord
  // swallowed would leave a key down.
  const HookVerdict verdict =
      p.cancelled && keyDown && !p.selection ? HookVerdict::swallow : HookVerdict::passOn;
  // A selection's count is known from its report only; its last records may pass after the report.
  if (p.seen >= p.expected) {
    const auto it = pending_.begin() + static_cast<std::ptrdiff_t>(at);
    if (p.selection) {
      passedSelection(it, now);
    } else {
      passed(it, now);
    }
  }
  return verdict;
}

void TypingCore::passedSelection(std::deque<Pending>::iterator it, MonoTime now) {
  const Pending p = std::move(*it);
  pending_.erase(it);
  if (!p.selectionChanged || p.cancelled) return;
  if (p.undo) {
    env_.undoShown({});
    return;
  }
  env_.conversionShown();
  if (keyDowns_ != p.keyDownsAtPost) return;
  LastConvRecord record;
  record.toCyrillic = p.selectionToCyrillic;
  record.at = now;
  record.ofSelection = true;
  st_.lastConv = std::move(record);
}

void TypingCore::passed(std::deque<Pending>::iterator it, MonoTime now) {
  const Pending p = std::move(*it);
  pending_.erase(it);
  if (!p.replacement && p.seen > 0) heldDelays_.record(now - p.postedAt);
  if (p.cutShort) {
    // Part of an erase-and-retype reached the application: what it shows is unknown. Nothing is
    // counted, undone or retyped on top of it.
    abandonReplacements(false);
    clearBuffer();
    return;
  }
  if (!p.replacement || p.cancelled || p.seen == 0) return;
  settleUntil_ = now + replacementSettle;
  if (p.learn) {
    env_.undoShown(*p.learn);
  } else {
    env_.conversionShown();
  }
}

void TypingCore::onSelectionDone(std::uint16_t seq, int sent, bool changed, bool toCyrillic, MonoTime now) {
  const auto it = findPending(seq);
  if (it == pending_.end() || !it->selection) return;
  it->reported = true;
  it->selectionChanged = changed;
  it->selectionToCyrillic = toCyrillic;
  onOutputDone(seq, sent, now);
}

void TypingCore::onOutputDone(std::uint16_t seq, int sent, MonoTime now) {
  const auto it = findPending(seq);
  if (it == pending_.end()) return;
  progress(now);
  it->expected = std::min(it->expected, std::max(sent, 0));
  // The typing state assumed the whole replacement on screen; some or all of it never got there.
  if (it->replacement && !it->cancelled && sent < it->asked) it->cutShort = true;
  if (it->seen < it->expected) return;  // the rest is still on its way to the hook
  if (it->selection) {
    passedSelection(it, now);
    return;
  }
  passed(it, now);
}

std::chrono::milliseconds TypingCore::stallLimit() const {
  const bool selection = std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.selection; });
  return selection ? selectionStallLimit : outputStallLimit;
}

void TypingCore::onTick(MonoTime now) {
  if (sendClicksAt_ && now >= *sendClicksAt_) releaseClicks();
  if (pending_.empty() || now - lastProgress_ < stallLimit()) return;
  lastProgress_ = now;
  // A click is not kept waiting for a worker that does not deliver, though keys held before it may
  // then arrive after it.
  releaseClicks();
  if (!stalled_) {
    // First the corrections go: the held keys then need only the worker's turn.
    stalled_ = true;
    abandonReplacements(false);
    clearBuffer();
    return;
  }
  // The worker does not deliver at all: stop holding, so that the keyboard goes on working.
  abandonReplacements(true);
  pending_.clear();
  settleUntil_.reset();
  stalled_ = false;
}

std::optional<MonoTime> TypingCore::nextTick() const {
  std::optional<MonoTime> at;
  if (!pending_.empty()) at = lastProgress_ + stallLimit();
  if (sendClicksAt_ && (!at || *sendClicksAt_ < *at)) at = sendClicksAt_;
  return at;
}

void TypingCore::abandonReplacements(bool evenIfPassing) {
  bool any = false;
  for (Pending& p : pending_) {
    // A selection's own copy chord passes before it writes anything: it is abandoned until it reports.
    const bool unwritten = p.selection ? !p.reported : p.seen == 0;
    if ((p.replacement || p.selection) && !p.cancelled && (evenIfPassing || unwritten)) {
      p.cancelled = true;
      any = true;
    }
  }
  if (any) epoch_.fetch_add(1, std::memory_order_acq_rel);
}

HookVerdict TypingCore::onMouseEvent(const MouseEvent& event, MonoTime now) {
  const int button = mouseButton(event.message, event.xButton);
  if (button < 0) return HookVerdict::passOn;
  if (const auto seq = markedSeq(marker_, event.extraInfo)) return onMarkedEvent(*seq, false, now);
  ClickClaim& held = heldPresses_[static_cast<std::size_t>(button)];
  if (!isButtonDown(event.message)) {
    // A release goes behind its press, and the same way: a release before the press would leave
    // the button down in the application.
    const ClickClaim claim = std::exchange(held, nullptr);
    if (!claim) return HookVerdict::passOn;  // its press went to the application at once
    if (claim->load(std::memory_order_acquire) != ClickSender::hook) {
      if (pending_.empty()) return HookVerdict::passOn;  // the press has passed
      if (postClick(event, claim, now)) return HookVerdict::swallow;
    }
    // The hook sent the press itself, or the queue refuses the release: the hook sends it next.
    clicksToSend_.push_back(MouseInput{.message = event.message,
                                       .x = event.x,
                                       .y = event.y,
                                       .xButton = event.xButton,
                                       .extraInfo = markWith(marker_, 0)});
    sendClicksAt_ = now;
    return HookVerdict::swallow;
  }
  // The caret may be anywhere now: the word typed so far is no longer beside it, and a selection
  // converted before the press is no longer selected when Esc comes.
  clearBuffer();
  manualPending_ = false;
  ++keyDowns_;
  // Held behind what is pending, so that a correction decided before the press lands before it;
  // never where the system would refuse the replay.
  if (!pending_.empty() && !env_.elevatedAt(event.x, event.y)) {
    ClickClaim claim = std::make_shared<std::atomic<ClickSender>>(ClickSender::nobody);
    if (postClick(event, claim, now)) {
      held = std::move(claim);
      // Keys typed now reach the application after the click, where it points: maybe another field,
      // maybe a password box, which no focus report has told of yet. Their word is left alone.
      wordUnknown_ = true;
      return HookVerdict::swallow;
    }
  }
  // It reaches the application now, ahead of anything pending: nothing decided before it may be
  // sent after it.
  held.reset();
  abandonReplacements(false);
  return HookVerdict::passOn;
}

bool TypingCore::postClick(const MouseEvent& event, ClickClaim claim, MonoTime now) {
  const std::uint16_t seq = nextSeq();
  Output output;
  output.seq = seq;
  output.mouse = MouseInput{.message = event.message,
                            .x = event.x,
                            .y = event.y,
                            .xButton = event.xButton,
                            .extraInfo = markWith(marker_, seq)};
  output.click = claim;
  Pending pending;
  pending.seq = seq;
  pending.expected = 1;
  pending.postedAt = now;
  pending.click = output.mouse;
  pending.clickClaim = std::move(claim);
  return postOutput(std::move(output), std::move(pending));
}

void TypingCore::releaseClicks() {
  std::vector<MouseInput> clicks;
  for (auto it = pending_.begin(); it != pending_.end();) {
    bool mine = false;
    if (it->click && isButtonDown(it->click->message)) {
      ClickSender expected = ClickSender::nobody;
      mine =
          it->clickClaim->compare_exchange_strong(expected, ClickSender::hook, std::memory_order_acq_rel) ||
          expected == ClickSender::hook;
    } else if (it->click) {
      mine = it->clickClaim->load(std::memory_order_acquire) == ClickSender::hook;
    }
    if (!mine) {
      ++it;  // not a click, or one the worker has in hand
      continue;
    }
    MouseInput click = *it->click;
    click.extraInfo = markWith(marker_, 0);  // it belongs to no pending output any more
    clicks.push_back(click);
    it = pending_.erase(it);
  }
  clicks.insert(clicks.end(), clicksToSend_.begin(), clicksToSend_.end());
  clicksToSend_.clear();
  sendClicksAt_.reset();
  if (clicks.empty()) return;
  // They overtake what is still pending: a correction sent after them would land where they point.
  abandonReplacements(false);
  env_.sendClicks(clicks);
}

void TypingCore::onKeyStateResync(const KeyStateSnapshot& keys) {
  bool changed = capsLock_ != keys.capsLock;
  for (std::uint32_t code = 0; code < down_.size(); ++code) {
    if (!vk::isModifier(code) || down_[code] == keys.down[code]) continue;
    down_[code] = keys.down[code];
    changed = true;
  }
  capsLock_ = keys.capsLock;
  if (!changed) return;
  // A chord half seen is no chord.
  shiftTaps_.reset();
  manualPending_ = false;
  selectionPending_ = false;
}

void TypingCore::onFocusChange(FocusInfo focus, MonoTime) {
  focus_ = std::move(focus);
  abandonReplacements(false);
  clearBuffer();
  manualPending_ = false;
}

bool TypingCore::holding(MonoTime now) const {
  return !pending_.empty() || (settleUntil_ && now < *settleUntil_);
}

HookVerdict TypingCore::onRealEvent(const KeyEvent& event, bool keyDown, MonoTime now) {
  const std::size_t key = event.vk & 0xFF;
  const bool hold = holding(now);
  const std::shared_ptr<const ConfigSnapshot> settings = env_.settings();
  const bool paused = env_.paused();
  deferred_.reset();
  deferredSelection_.reset();
  HookVerdict verdict = HookVerdict::passOn;
  text::WipedU32String typed;
  // Another program's keys change the key state like the user's, but type nothing we record.
  const bool foreign = event.injected && !settings->config.CorrectInjectedKeys;

  if (keyDown) {
    lastKeyAtNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                       std::memory_order_relaxed);
    const bool repeat = down_[key];
    if (event.vk == vk::capital && !repeat) capsLock_ = !capsLock_;
    if (foreign) {
      foreignKeyDown();
    } else if (!paused) {
      verdict = keyDownRules(event, *settings, repeat, now, typed);
    }
    down_[key] = true;
    swallowedDown_[key] = verdict == HookVerdict::swallow;
  } else {
    // A modifier's key-up whose key-down went elsewhere (the secure desktop, an elevated window):
    // other events may be missing too.
    if (vk::isModifier(event.vk) && !down_[key]) env_.keyStateInDoubt();
    down_[key] = false;
    if (swallowedDown_[key]) verdict = HookVerdict::swallow;
    swallowedDown_[key] = false;
    if (!paused && !foreign) keyUpRules(event, *settings, now);
  }

  if (verdict == HookVerdict::passOn && hold) {
    const bool asText = keyDown && !typed.empty();
    const bool wentAsText = !keyDown && replayedAsText_[key];
    if (!keyDown) replayedAsText_[key] = false;
    if (wentAsText) {
      verdict = HookVerdict::swallow;  // its key-down went out as text, down and up
    } else if (postReplay(event, keyDown, asText ? std::u32string_view(typed) : std::u32string_view(), now)) {
      verdict = HookVerdict::swallow;
      if (asText) replayedAsText_[key] = true;
    } else {
      // It goes to the application now, ahead of what is pending: a correction sent later would erase
      // it instead of its word.
      abandonReplacements(false);
      clearBuffer();
      deferred_.reset();
    }
  } else if (!keyDown) {
    replayedAsText_[key] = false;
  }
  // A conversion the event caused goes out after the event itself.
  if (deferred_ && !postConversion(*std::exchange(deferred_, std::nullopt), now) &&
      verdict == HookVerdict::swallow && keyDown) {
    // The key the correction was to press after the word: a key the user pressed is never lost.
    verdict = HookVerdict::passOn;
    swallowedDown_[key] = false;
  }
  if (deferredSelection_) postSelection(std::exchange(deferredSelection_, std::nullopt)->forceToCyrillic, now);
  return verdict;
}

HookVerdict TypingCore::keyDownRules(const KeyEvent& event, const ConfigSnapshot& settings, bool repeat,
                                     MonoTime now, text::WipedU32String& typed) {
  const AppConfig& config = settings.config;
  if (config.DoubleShift && vk::isShift(event.vk)) {
    (void)shiftTaps_.onShiftEvent(true, false, anyModifierDown(), now);
    return HookVerdict::passOn;
  }
  shiftTaps_.onOtherKeyDown();
  // Modifiers and Caps Lock change how later keys read; they type nothing and end nothing.
  if (vk::isModifier(event.vk) || event.vk == vk::capital) return HookVerdict::passOn;
  if (!mayActHere(settings)) return HookVerdict::passOn;

  const KeyModifiers mods = modifiers();
  if (config.SelectionHotkey && isSelectionChord(config, event.vk, mods)) {
    // Converted once every modifier is up: the copy it may send would otherwise be another chord.
    if (!repeat) selectionPending_ = true;
    return HookVerdict::swallow;
  }
  if (config.SecondaryHotkey && isChord(config.SecondaryHotkeyKeys, event.vk, mods)) {
    // Converted once the modifiers are up: a Backspace sent while Ctrl is held would erase a word.
    // Each press toggles, auto-repeat does not.
    if (!repeat) manualPending_ = !manualPending_;
    return HookVerdict::swallow;
  }
  manualPending_ = false;
  selectionPending_ = false;
  if (event.vk == vk::escape && config.EscUndo && escUndo(now)) return HookVerdict::swallow;

  st_.lastConv.reset();
  ++keyDowns_;
  if (anyModifierDown()) {
    clearBuffer();
    return HookVerdict::passOn;
  }
  if (event.vk == vk::back) {
    backspaceRule();
    return HookVerdict::passOn;
  }
  if (isNavigationKey(event.vk)) {
    clearBuffer();
    st_.afterNavigation = true;
    return HookVerdict::passOn;
  }
  if (event.vk == vk::space || event.vk == vk::tab || event.vk == vk::enter) {
    return wordBoundary(event, settings, now);
  }
  characterRule(event, typed);
  return HookVerdict::passOn;
}

void TypingCore::foreignKeyDown() {
  // Text we did not see typed is now beside the word: the word ends undecided, nothing typed before
  // may be erased, and no hotkey counts the key.
  shiftTaps_.reset();
  manualPending_ = false;
  selectionPending_ = false;
  clearBuffer();
}

void TypingCore::keyUpRules(const KeyEvent& event, const ConfigSnapshot& settings, MonoTime now) {
  const AppConfig& config = settings.config;
  if (config.DoubleShift && vk::isShift(event.vk) && shiftTaps_.onShiftEvent(false, true, false, now) &&
      mayActHere(settings)) {
    manualConversion(now);
  }
  if (manualPending_ && !anyModifierDown()) {
    manualPending_ = false;
    if (config.SecondaryHotkey) manualConversion(now);
  }
  if (selectionPending_ && !anyModifierDown() && !modifiers().shift) {
    selectionPending_ = false;
    if (config.SelectionHotkey) deferredSelection_ = SelectionRequest{};
  }
}

KeyModifiers TypingCore::modifiers() const {
  return KeyModifiers{.shift = down_[vk::shift] || down_[vk::lshift] || down_[vk::rshift],
                      .control = down_[vk::control] || down_[vk::lcontrol] || down_[vk::rcontrol],
                      .alt = down_[vk::menu] || down_[vk::lmenu] || down_[vk::rmenu],
                      .capsLock = capsLock_};
}

bool TypingCore::anyModifierDown() const {
  const KeyModifiers mods = modifiers();
  return mods.control || mods.alt || down_[vk::lwin] || down_[vk::rwin];
}

void TypingCore::characterRule(const KeyEvent& event, text::WipedU32String& typed) {
  const LayoutHandle layout = env_.layoutOf(focus_.window);
  typed = env_.translateKey(event.vk, event.scan, layout, modifiers());
  if (std::any_of(typed.begin(), typed.end(), isControlChar)) typed.clear();
  if (typed.empty() && !wordUnknown_ && env_.isDeadKey(event.vk, event.scan, layout, modifiers())) {
    // «'nj» on US-International shows as «'nj» or «ńj»; «nj» would be recorded, and a conversion
    // would erase one character too few or too many.
    clearBuffer();
    wordUnknown_ = true;
  }
  if (wordUnknown_) {
    typed.clear();
    return;
  }
  st_.buffer += typed;
}

void TypingCore::backspaceRule() {
  if (!st_.buffer.empty()) {
    st_.buffer.pop_back();
    if (st_.buffer.empty()) {
      st_.lastWord.clear();
      st_.lastTail.clear();
    }
  } else if (!st_.lastTail.empty()) {
    dropLastCodePoint(st_.lastTail);
  } else if (!st_.lastWord.empty()) {
    st_.buffer = text::decodeUtf8Wiped(st_.lastWord);
    st_.buffer.pop_back();
    st_.lastWord.clear();
    st_.lastTail.clear();
  }
}

TypingCore::RunStart TypingCore::runStart(std::string_view word, bool afterNavigation, MonoTime now) {
  RunStart start;
  // Kept as typed, one Space or Tab after it, nothing in between that moved the caret, no long pause.
  if (!word.empty() && keptWordAt_ && !afterNavigation && now - *keptWordAt_ <= runPauseLimit &&
      (st_.lastTail == " " || st_.lastTail == "\t")) {
    start.word = st_.lastWord;
    start.between = st_.lastTail;
    start.wordOpensText = keptWordOpensText_;
  }
  // Converted automatically, with the same conditions after it: a word on both layouts may join its run.
  if (!word.empty() && convertedWord_ && !afterNavigation && convertedWord_->converted == st_.lastWord &&
      now - convertedWord_->at <= runPauseLimit && (st_.lastTail == " " || st_.lastTail == "\t")) {
    start.runDirection = convertedWord_->direction;
    start.runWord = std::move(convertedWord_->typed);
  }
  if (!word.empty()) {
    keptWordAt_.reset();
    convertedWord_.reset();
  }
  return start;
}

HookVerdict TypingCore::wordBoundary(const KeyEvent& event, const ConfigSnapshot& settings, MonoTime now) {
  // Enter may send the text (a chat message) and Tab may move the focus to the next field: a correction
  // sent after them would land in the wrong place. They are withheld and pressed after the word.
  const bool withhold = event.vk == vk::enter || event.vk == vk::tab;
  const char separator = event.vk == vk::space ? ' ' : event.vk == vk::tab ? '\t' : '\n';
  const text::WipedString word = text::encodeUtf8Wiped(st_.buffer);
  // A line break after the previous word starts a new sentence (a chat message sent with Enter).
  text::WipedString previousWord = st_.lastWord;
  if (st_.lastTail.find('\n') != std::string::npos) {
    if (!previousWord.empty()) previousWord += '\n';
    russianOnLine_ = false;
  }
  const bool afterNavigation = std::exchange(st_.afterNavigation, false);
  const RunStart before = runStart(word, afterNavigation, now);
  if (std::exchange(wordUnknown_, false)) {
    clearBuffer();
    return HookVerdict::passOn;
  }
  if (!word.empty()) {
    st_.lastWord = word;
    st_.lastTail.assign(1, separator);
    st_.buffer.clear();
  } else if (!previousWord.empty()) {
    st_.lastTail += separator;
  }
  if (!settings.config.AutoSwitch || word.empty()) return HookVerdict::passOn;

  SwapResult decision = env_.decide(word, settings.userExceptions, previousWord, afterNavigation);
  // Right after a word converted in this run, a word on both layouts goes with the run.
  if (decision == swapKeep && before.runDirection != swapKeep &&
      convertsWithNext(word, before.runWord, before.runDirection, settings.userExceptions)) {
    decision = before.runDirection;
  }
  // A letter alone or short capitals after an English word, with no Russian on the line yet, are a name or
  // an abbreviation; a Russian run they start takes them along once the next word converts.
  if (decision == swapToRussian && !russianOnLine_ && staysAfterEnglishWord(word, previousWord)) {
    decision = swapKeep;
  }
  const bool toCyrillic = decision == swapToRussian;
  text::WipedString converted =
      decision == swapKeep ? word : convertWithDictionaryWiped(word, toCyrillic);
  if (converted == word) {
    keptWordAt_ = now;
    keptWordOpensText_ = previousWord.empty();
    russianOnLine_ = russianOnLine_ || hasCyrillicText(word);
    return HookVerdict::passOn;
  }
  // The word before goes with this one: erased and retyped together, one conversion for Esc and Shift.
  text::WipedString original = word;
  int erased = static_cast<int>(text::codePointCount(word));
  if (!before.word.empty() &&
      convertsWithNext(before.word, word, decision, settings.userExceptions, before.wordOpensText)) {
    erased += static_cast<int>(text::codePointCount(before.word) + text::codePointCount(before.between));
    original = before.word + before.between + word;
    converted = convertWithDictionaryWiped(before.word, toCyrillic) + before.between + converted;
  }

  st_.lastWord = converted;
  russianOnLine_ = russianOnLine_ || toCyrillic;
  convertedWord_ = ConvertedWord{.at = now, .direction = decision, .typed = word, .converted = converted};
  st_.lastConv = LastConvRecord{.original = original,
                                .converted = converted,
                                .tail = withhold ? text::WipedString() : text::WipedString(1, separator),
                                .toCyrillic = toCyrillic,
                                .at = now,
                                .pressedEnter = withhold};
  const int backspaces = erased + (withhold ? 0 : 1);
  if (!withhold) converted += separator;
  deferred_ = Conversion{.backspaces = backspaces,
                         .text = std::move(converted),
                         .withheldKey = withhold ? std::optional<KeyEvent>(event) : std::nullopt,
                         .toCyrillic = toCyrillic,
                         .learn = std::nullopt};
  return withhold ? HookVerdict::swallow : HookVerdict::passOn;
}

bool TypingCore::escUndo(MonoTime now) {
  if (!st_.lastConv || st_.lastConv->pressedEnter || now - st_.lastConv->at > escUndoWindow) return false;
  LastConvRecord undone = std::move(*st_.lastConv);
  st_.lastConv.reset();
  if (undone.ofSelection) {
    // The result is still selected: converting it back is the undo. No word to learn.
    deferredSelection_ = SelectionRequest{.forceToCyrillic = !undone.toCyrillic};
    return true;
  }
  if (undone.ofBuffer) {
    st_.buffer = text::decodeUtf8Wiped(undone.original);
  } else {
    st_.lastWord = undone.original;
  }
  const auto backspaces =
      static_cast<int>(text::codePointCount(undone.converted) + text::codePointCount(undone.tail));
  deferred_ = Conversion{.backspaces = backspaces,
                         .text = undone.original + undone.tail,
                         .withheldKey = std::nullopt,
                         .toCyrillic = !undone.toCyrillic,
                         .learn = undoneWordToLearn(lastWordOf(undone.original))};
  return true;
}

void TypingCore::manualConversion(MonoTime now) {
  text::WipedU32String source;
  text::WipedString tail;
  const bool fromBuffer = !st_.buffer.empty();
  if (fromBuffer) {
    source = st_.buffer;
  } else if (!st_.lastWord.empty()) {
    source = text::decodeUtf8Wiped(st_.lastWord);
    tail = st_.lastTail;
  } else {
    return;
  }
  const bool toCyrillic = manualToCyrillic(source);
  const text::WipedString original = text::encodeUtf8Wiped(source);
  // Converting the last conversion's result straight back gives exactly what it was made from: by the
  // rules alone «дела?» (from «ltkf&») would go back as «ltkf?».
  const bool back = st_.lastConv && !st_.lastConv->ofSelection && st_.lastConv->ofBuffer == fromBuffer &&
                    st_.lastConv->converted == original && st_.lastConv->toCyrillic != toCyrillic;
  const text::WipedString converted =
      back ? st_.lastConv->original : convertWithDictionaryWiped(original, toCyrillic);
  if (converted == original) return;

  if (fromBuffer) {
    st_.buffer = text::decodeUtf8Wiped(converted);
  } else {
    st_.lastWord = converted;
  }
  st_.lastConv = LastConvRecord{.original = original,
                                .converted = converted,
                                .tail = tail,
                                .toCyrillic = toCyrillic,
                                .at = now,
                                .ofBuffer = fromBuffer};
  deferred_ = Conversion{.backspaces = static_cast<int>(source.size() + text::codePointCount(tail)),
                         .text = converted + tail,
                         .withheldKey = std::nullopt,
                         .toCyrillic = toCyrillic,
                         .learn = std::nullopt};
}

bool TypingCore::postConversion(Conversion conversion, MonoTime now) {
  const std::uint16_t seq = nextSeq();
  const ReplacementJob job{.backspaces = conversion.backspaces,
                           .text = text::utf8ToUtf16Wiped(conversion.text),
                           .window = focus_.window,
                           .toCyrillic = conversion.toCyrillic};
  Output output;
  output.seq = seq;
  output.replacement = true;
  output.epoch = epoch_.load(std::memory_order_acquire);
  output.window = focus_.window;
  output.switchToCyrillic = conversion.toCyrillic;
  output.inputs = buildReplacementInputs(job, markWith(marker_, seq));
  Pending pending{.seq = seq,
                  .replacement = true,
                  .expected = static_cast<int>(output.inputs.size()),
                  .asked = static_cast<int>(output.inputs.size()),
                  .postedAt = now,
                  .learn = std::move(conversion.learn)};
  if (!postOutput(std::move(output), std::move(pending))) {
    // Lost on the way: the typing state must not assume it on screen.
    clearBuffer();
    return !conversion.withheldKey;
  }
  // The withheld key is a held key like any other: a replay behind the correction, which the worker
  // sends even when it drops the correction.
  if (!conversion.withheldKey || postWithheldKey(*conversion.withheldKey, now)) return true;
  abandonReplacements(false);
  clearBuffer();
  return false;
}

bool TypingCore::postWithheldKey(const KeyEvent& event, MonoTime now) {
  const std::uint16_t seq = nextSeq();
  const std::uint64_t mark = markWith(marker_, seq);
  Output output;
  output.seq = seq;
  output.inputs = {replayRecord(event, true, mark), replayRecord(event, false, mark)};
  Pending pending;
  pending.seq = seq;
  pending.expected = static_cast<int>(output.inputs.size());
  pending.postedAt = now;
  return postOutput(std::move(output), std::move(pending));
}

void TypingCore::postSelection(std::optional<bool> forceToCyrillic, MonoTime now) {
  // The text changes somewhere the typing state does not follow.
  const bool undo = forceToCyrillic.has_value();
  clearBuffer();
  const std::uint16_t seq = nextSeq();
  Output output;
  output.seq = seq;
  output.selection = true;
  output.epoch = epoch_.load(std::memory_order_acquire);
  output.window = focus_.window;
  output.forceToCyrillic = forceToCyrillic;
  Pending pending;
  pending.seq = seq;
  pending.selection = true;
  pending.undo = undo;
  pending.keyDownsAtPost = keyDowns_;
  pending.expected = std::numeric_limits<int>::max();  // known from the report
  pending.postedAt = now;
  (void)postOutput(std::move(output), std::move(pending));
}

bool TypingCore::postReplay(const KeyEvent& event, bool keyDown, std::u32string_view asText, MonoTime now) {
  const std::uint16_t seq = nextSeq();
  const std::uint64_t mark = markWith(marker_, seq);
  Output output;
  output.seq = seq;
  if (!asText.empty()) {
    for (const char16_t unit : text::utf8ToUtf16Wiped(text::encodeUtf8Wiped(asText))) {
      output.inputs.push_back(makeUnicodeInput(unit, false, mark));
      output.inputs.push_back(makeUnicodeInput(unit, true, mark));
    }
  } else {
    output.inputs.push_back(replayRecord(event, keyDown, mark));
  }
  Pending pending;
  pending.seq = seq;
  pending.expected = static_cast<int>(output.inputs.size());
  pending.postedAt = now;
  return postOutput(std::move(output), std::move(pending));
}

void TypingCore::progress(MonoTime now) noexcept {
  lastProgress_ = now;
  stalled_ = false;
}

bool TypingCore::postOutput(Output output, Pending pending) {
  if (pending_.empty()) progress(pending.postedAt);
  pending_.push_back(std::move(pending));
  if (env_.post(std::move(output))) return true;
  pending_.pop_back();
  return false;
}

std::uint16_t TypingCore::nextSeq() noexcept {
  // 0 is never used, so a marker without a sequence number matches no output.
  if (++nextSeq_ == 0) nextSeq_ = 1;
  return nextSeq_;
}

void TypingCore::clearBuffer() {
  keptWordAt_.reset();
  convertedWord_.reset();
  russianOnLine_ = false;
  // Kept buffers are overwritten now; the undo record's are wiped as it is freed.
  st_.buffer.wipe();
  st_.lastWord.wipe();
  st_.lastTail.wipe();
  st_.afterNavigation = false;
  wordUnknown_ = false;
  st_.lastConv.reset();
}

bool TypingCore::mayActHere(const ConfigSnapshot& settings) const {
  // The report on a newly focused window is on its way: its answers (a password field, an excluded
  // program) are not known yet.
  const WindowHandle foreground = env_.foregroundWindow();
  if (foreground != 0 && foreground != focus_.window) return false;
  return zemvo::mayActHere(focus_, settings.isExcluded(focus_.processName), false);
}

double TypingCore::secondsSinceLastKeystroke(MonoTime now) const {
  const std::int64_t at = lastKeyAtNs_.load(std::memory_order_relaxed);
  if (at < 0) return 9999.0;
  const std::int64_t elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() - at;
  const std::int64_t wholeSeconds = elapsed / 1'000'000'000;
  return static_cast<double>(wholeSeconds) + static_cast<double>(elapsed % 1'000'000'000) / 1e9;
}

void HeldKeyDelays::record(std::chrono::nanoseconds delay) noexcept {
  const auto ms = static_cast<std::uint32_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
  buckets_[std::min<std::size_t>(ms, buckets_.size() - 1)].fetch_add(1, std::memory_order_relaxed);
  std::uint32_t seen = maxMs_.load(std::memory_order_relaxed);
  while (ms > seen && !maxMs_.compare_exchange_weak(seen, ms, std::memory_order_relaxed)) {
  }
}

HeldKeyDelays::Summary HeldKeyDelays::summary() const noexcept {
  Summary summary;
  for (const auto& bucket : buckets_) summary.count += bucket.load(std::memory_order_relaxed);
  std::uint32_t below = 0;
  for (std::size_t ms = 0; ms < buckets_.size() && summary.count > 0; ++ms) {
    below += buckets_[ms].load(std::memory_order_relaxed);
    if (2 * below >= summary.count) {
      summary.medianMs = static_cast<std::uint32_t>(ms);
      break;
    }
  }
  summary.maxMs = maxMs_.load(std::memory_order_relaxed);
  return summary;
}

void HeldKeyDelays::reset() noexcept {
  for (auto& bucket : buckets_) bucket.store(0, std::memory_order_relaxed);
  maxMs_.store(0, std::memory_order_relaxed);
}

std::array<std::uint8_t, 256> translationKeyState(KeyModifiers modifiers) noexcept {
  std::array<std::uint8_t, 256> keys{};
  if (modifiers.shift) keys[vk::shift] = 0x80;
  if (modifiers.control) keys[vk::control] = 0x80;
  if (modifiers.alt) keys[vk::menu] = 0x80;
  if (modifiers.capsLock) keys[vk::capital] = 0x01;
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
