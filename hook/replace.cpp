/*
 * Builds the marked key records of a replacement and carries outputs out through the callbacks in
 * OutputEnv. Records from buildReplacementInputs travel inside an Output; runOutput sends one
 * output, runReplays joins several into one send, and both pass the accepted count to
 * releasesAfterCut before reporting through done. The sequence number in each record's marker ties
 * it to its output, and the atomic click claim settles which side sends a held click.
 */
#include "hook/replace.h"

#include <algorithm>

namespace zemvo {

std::uint64_t makeInjectedMarker(const std::array<std::uint8_t, 8>& randomBytes) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < randomBytes.size(); ++i) {
    // Widened before the shift: a promoted int could not be shifted by 32 or more.
    value |= std::uint64_t{randomBytes[i]} << (8 * i);
  }
  // The tag is ORed over random low bits, so first bytes 01 02 end in 0x5A77, not 0x5A76.
  return markWith(value, 0) | injectedMarkerTag;
}

KeyInput makeKeyInput(std::uint16_t vk, std::uint32_t flags, std::uint64_t marker) noexcept {
  return KeyInput{.vk = vk, .scan = 0, .flags = flags, .extraInfo = marker};
}

KeyInput makeUnicodeInput(std::uint16_t unit, bool keyUp, std::uint64_t marker) noexcept {
  return KeyInput{.vk = 0,
                  .scan = unit,
                  .flags = keyUp ? (keyEventUnicode | keyEventKeyUp) : keyEventUnicode,
                  .extraInfo = marker};
}

text::WipedVector<KeyInput> buildReplacementInputs(const ReplacementJob& job, std::uint64_t marker) {
  text::WipedVector<KeyInput> inputs;
  // A negative count must become 0 before the cast, or it would turn into a huge size.
  const std::size_t erase = job.backspaces > 0 ? static_cast<std::size_t>(job.backspaces) : 0;
  inputs.reserve(2 * erase + 2 * job.text.size() + 2);
  for (std::size_t i = 0; i < erase; ++i) {
    inputs.push_back(makeKeyInput(vk::back, 0, marker));
    inputs.push_back(makeKeyInput(vk::back, keyEventKeyUp, marker));
  }
  for (const char16_t unit : job.text) {
    inputs.push_back(makeUnicodeInput(static_cast<std::uint16_t>(unit), false, marker));
    inputs.push_back(makeUnicodeInput(static_cast<std::uint16_t>(unit), true, marker));
  }
  if (job.pressEnter) {
    inputs.push_back(makeKeyInput(vk::enter, 0, marker));
    inputs.push_back(makeKeyInput(vk::enter, keyEventKeyUp, marker));
  }
  return inputs;
}

std::optional<LayoutHandle> chooseLayout(std::span<const LayoutHandle> layouts, bool toCyrillic) noexcept {
  const LayoutHandle wanted = toCyrillic ? 0x19 : 0x09;  // LANG_RUSSIAN, LANG_ENGLISH
  for (const LayoutHandle layout : layouts) {
    // The low ten bits hold the primary language, so 0x08090809 gives 0x09 and matches English.
    if ((layout & 0x3FF) == wanted) {
      return layout;
    }
  }
  return std::nullopt;
}

std::int32_t absoluteMouseCoordinate(std::int32_t pixel, std::int32_t origin, std::int32_t extent) noexcept {
  if (extent <= 0) return 0;
  // The system takes origin + value * extent / 65536, rounded down: the smallest value that lands on
  // the pixel is found by rounding up.
  const std::int64_t offset = std::clamp<std::int64_t>(std::int64_t{pixel} - origin, 0, extent - 1);
  // For extent 1280 and offset 1 this gives 66815 / 1280 = 52, which maps back to pixel 1, while
  // 51 would give 0. The product needs 64 bits once the offset reaches 32768.
  return static_cast<std::int32_t>(std::min<std::int64_t>((offset * 65536 + extent - 1) / extent, 65535));
}

bool workerSendsClick(const Output& output) noexcept {
  if (!output.mouse || !output.click) return false;
  if (isButtonDown(output.mouse->message)) {
    ClickSender expected = ClickSender::nobody;
    return output.click->compare_exchange_strong(expected, ClickSender::worker, std::memory_order_acq_rel);
  }
  // A release claims nothing; a claim still at nobody counts as the worker's.
  return output.click->load(std::memory_order_acquire) != ClickSender::hook;
}

std::vector<KeyInput> releasesAfterCut(std::span<const KeyInput> inputs, int sent) {
  std::vector<KeyInput> releases;
  if (sent <= 0 || static_cast<std::size_t>(sent) >= inputs.size()) return releases;
  const auto sameKey = [](const KeyInput& a, const KeyInput& b) {
    // A Unicode record's key is its unit, carried in the scan field.
    return (a.flags & keyEventUnicode) != 0 ? (b.flags & keyEventUnicode) != 0 && a.scan == b.scan
                                            : (b.flags & keyEventUnicode) == 0 && a.vk == b.vk;
  };
  // Replays the accepted records, keeping one pending key-up per key still down: a repeated press
  // adds nothing, a release removes its entry. Shift down, A down, A up leaves just Shift.
  for (const KeyInput& input : inputs.first(static_cast<std::size_t>(sent))) {
    const auto same = [&](const KeyInput& r) { return sameKey(r, input); };
    const auto held = std::find_if(releases.begin(), releases.end(), same);
    if ((input.flags & keyEventKeyUp) != 0) {
      if (held != releases.end()) releases.erase(held);
    } else if (held == releases.end()) {
      releases.push_back(KeyInput{.vk = input.vk,
                                  .scan = input.scan,
                                  .flags = input.flags | keyEventKeyUp,
                                  .extraInfo = markWith(input.extraInfo, 0)});
    }
  }
  return releases;
}

void runOutput(const Output& output, const OutputEnv& env) {
  int sent = 0;
  try {
    // The wait comes before the checks, so an abandonment or window change during it still drops
    // the replacement.
    if (output.replacement) env.sleep(replacementLeadMs);
    const bool dropped = output.replacement && (!env.isLive(output) ||
                                                (output.window != 0 && env.foregroundWindow() != output.window));
    if (!dropped) {
      if (!output.inputs.empty()) sent = env.sendInputs(output.inputs);
      const std::vector<KeyInput> releases = releasesAfterCut(output.inputs, sent);
      if (!releases.empty()) (void)env.sendInputs(releases);
      // A cut-short replacement left text nobody knows: no layout is asked for it.
      const bool whole = static_cast<std::size_t>(sent) == output.inputs.size();
      // An empty input list counts as whole (0 of 0), so the layout request still goes out.
      if (output.switchToCyrillic && whole) env.switchWindowLayout(output.window, *output.switchToCyrillic);
    }
  } catch (...) {
    // Reported below like a drop: the hook must learn that nothing more of it will pass.
  }
  // If the layout request throws after a full send, the real count is still reported.
  env.done(output.seq, sent);
}

void runReplays(std::span<const Output> replays, const OutputEnv& env) {
  int sent = 0;
  try {
    text::WipedVector<KeyInput> inputs;
    for (const Output& replay : replays)
      inputs.insert(inputs.end(), replay.inputs.begin(), replay.inputs.end());
    sent = env.sendInputs(inputs);
    // Computed over the joined list, so a key pressed in one replay and released in the next is
    // paired correctly.
    const std::vector<KeyInput> releases = releasesAfterCut(inputs, sent);
    if (!releases.empty()) (void)env.sendInputs(releases);
  } catch (...) {
    // What went out before the failure is reported; the rest as dropped.
  }
  int left = sent;
  for (const Output& replay : replays) {
    // With sizes 2, 4, 2 and five records taken, the shares are 2, 3 and 0.
    const int mine = std::min(left, static_cast<int>(replay.inputs.size()));
    left -= mine;
    env.done(replay.seq, mine);
  }
}

}  // namespace zemvo
