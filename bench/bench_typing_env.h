#pragma once

// A TypingEnv for the benchmarks: settings from a ConfigStore as the hook reads them, each key types the
// character stored in its scan code, and posted outputs are handed back to the core as the system would
// (their marked events pass the hook) when `deliver` is called, outside the timed part.

#include <string>
#include <utility>
#include <vector>

#include "hook/typing.h"
#include "text/text.h"

namespace zemvo::bench {

class BenchTypingEnv : public TypingEnv {
 public:
  explicit BenchTypingEnv(ConfigStore& store) : reader_(store) {}

  bool paused() override { return false; }
  std::shared_ptr<const ConfigSnapshot> settings() override { return reader_.current(); }
  LayoutHandle layoutOf(WindowHandle) override { return 0x04090409; }
  std::u32string translateKey(std::uint32_t, std::uint32_t scan, LayoutHandle, KeyModifiers) override {
    return std::u32string(1, static_cast<char32_t>(scan));
  }
  bool post(Output output) override {
    outputs.push_back(std::move(output));
    ++posted;
    return true;
  }
  void conversionShown() override {}
  void undoShown(std::string_view) override {}

  // Feeds every waiting output's records back through the core and reports them sent, then lets the
  // time pass the settle period so that the next key is not held.
  void deliver(TypingCore& core, MonoTime& now) {
    for (const Output& output : outputs) {
      for (const KeyInput& input : output.inputs) {
        const KeyEvent event{.message = (input.flags & keyEventKeyUp) != 0 ? wmKeyUp : wmKeyDown,
                             .vk = input.vk,
                             .scan = input.scan,
                             .extraInfo = input.extraInfo};
        (void)core.onKeyEvent(event, now);
      }
      core.onOutputDone(output.seq, static_cast<int>(output.inputs.size()), now);
    }
    outputs.clear();
    now += replacementSettle + std::chrono::milliseconds(1);
  }

  std::vector<Output> outputs;
  long posted = 0;

 private:
  ConfigReader reader_;  // as the hook reads its settings
};

inline KeyEvent charKeyDown(char32_t c) {
  return KeyEvent{.code = 0, .message = wmKeyDown, .vk = 0x41, .scan = static_cast<std::uint32_t>(c)};
}

}  // namespace zemvo::bench
