#pragma once

// Converting selected text to the other layout, independent of Windows: the direction, the
// conversion, what is typed and how the result is selected again, and the clipboard round trip
// behind a small port, so that the order of saving, copying and restoring is tested natively.
// The Windows side (selection_win.cpp) reads and writes the text in the focused control.
//
// Text travels as UTF-16 code units, as controls and the clipboard hold it. Every function here is a
// pure function of its arguments and of read-only data (the language model), except the clipboard
// flow, which acts only through its port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hook/replace.h"
#include "text/wiped.h"

namespace zemvo {

// More Latin letters (A–Z, a–z) than Cyrillic ones (U+0400–U+04FF) converts to Russian; otherwise,
// a tie and a text without letters included, to English.
[[nodiscard]] bool selectionToCyrillic(std::u16string_view text);

// The text converted word by word as a manual conversion converts a word (smartConvert with the
// target dictionary: trailing punctuation kept, digits and number separators by convertText's
// rules). Words are runs between white space (spaces, tabs, CR, LF and the like), which is copied
// unchanged, so line breaks, tabs and indentation stay where they were.
[[nodiscard]] text::WipedU16String convertSelectionText(std::u16string_view text, bool toCyrillic);

// Converts selections as convertSelectionText does and remembers the last one: the exact result of
// the last conversion, converted the other way, gives back exactly the text it was made from. Converting
// a result back by the rules is not always the original («ltkf&» is «дела?», whose «?» stays a question
// mark towards English), and converting back is the undo. Not thread-safe.
class SelectionConverter {
 public:
  [[nodiscard]] text::WipedU16String convert(std::u16string_view text, bool toCyrillic);
  // Overwrites the remembered texts and forgets them.
  void forget();

 private:
  text::WipedU16String source_;
  text::WipedU16String result_;
  bool toCyrillic_ = false;
};

// Outside Edit controls, up to this many UTF-16 units on one line the result is typed; a longer one,
// or one with a line break, is pasted: thousands of typed characters take seconds in some programs,
// and a typed line break may be Enter (send) in a chat box.
inline constexpr std::size_t typingLimit = 2000;

// Caret steps over the text: one per code point, one per CR LF. Shift+Left that many times selects
// text just typed or pasted.
[[nodiscard]] std::size_t caretSteps(std::u16string_view text) noexcept;

// Key records, each carrying `mark`: the text typed unit by unit as Unicode input (down, up).
[[nodiscard]] text::WipedVector<KeyInput> typingInputs(std::u16string_view typed, std::uint64_t mark);
// Shift down, `steps` times Left (an extended key) down and up, Shift up.
[[nodiscard]] std::vector<KeyInput> reselectInputs(std::size_t steps, std::uint64_t mark);
// Ctrl down, the letter key down and up, Ctrl up: 'C' copies, 'V' pastes.
[[nodiscard]] std::vector<KeyInput> ctrlChordInputs(std::uint16_t letterVk, std::uint64_t mark);

inline constexpr std::uint32_t clipboardUnicodeText = 13;  // CF_UNICODETEXT
// How long a copy may take before the selection is taken for empty.
inline constexpr std::chrono::milliseconds copyWaitLimit{500};

// Clipboard data may be a password as well: wiped when freed.
using ClipboardBytes = text::WipedVector<std::uint8_t>;

// One clipboard format and its bytes.
struct ClipboardItem {
  std::uint32_t format = 0;
  ClipboardBytes bytes;
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};
using ClipboardContent = std::vector<ClipboardItem>;

// The clipboard and the copy chord as the flow uses them. formats, get, clear and put need the
// clipboard open; open may fail while another program holds it.
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  [[nodiscard]] virtual bool open() = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual std::vector<std::uint32_t> formats() = 0;
  // Nothing for a format not held as plain bytes (bitmaps and other GDI handles, delayed data whose
  // owner did not render it); such formats are not saved.
  [[nodiscard]] virtual std::optional<ClipboardBytes> get(std::uint32_t format) = 0;
  // Empties the clipboard and makes this program its owner.
  [[nodiscard]] virtual bool clear() = 0;
  [[nodiscard]] virtual bool put(std::uint32_t format, std::span<const std::uint8_t> bytes) = 0;
  // Changes with every change of the clipboard's content, whoever made it.
  [[nodiscard]] virtual std::uint32_t sequence() = 0;
  // Sends Ctrl+C to the focused window; returns the key records the system took.
  virtual int sendCopyChord() = 0;
  // Blocks until sequence() differs from `since` or `limit` has passed; true in the first case.
  [[nodiscard]] virtual bool waitForChange(std::uint32_t since, std::chrono::milliseconds limit) = 0;
};

// The formats worth saving, in the clipboard's order: the system lists the formats it makes from
// another after the ones put there, and makes them again when that one is put back. Of the text
// formats (CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT) and of the device-independent bitmaps (CF_DIB,
// CF_DIBV5) only the first listed is kept, and CF_LOCALE, which follows the text, is dropped. Putting
// a made format back beside its source can replace the source (Wine then empties the Unicode text).
[[nodiscard]] std::vector<std::uint32_t> formatsToSave(std::span<const std::uint32_t> listed);
// Every format formatsToSave keeps that the port can read; nothing when it cannot be opened.
[[nodiscard]] std::optional<ClipboardContent> saveClipboard(ClipboardPort& port);
// Puts exactly `content` back (an empty content leaves the clipboard empty).
bool restoreClipboard(ClipboardPort& port, const ClipboardContent& content);

// What copySelectionViaClipboard leaves behind for its caller.
struct CopyAttempt {
  ClipboardContent saved;      // the user's clipboard as saved (and put back when the copy came)
  std::uint32_t sequence = 0;  // the clipboard's sequence number right before Ctrl+C
  // Ctrl+C was sent and the clipboard did not change within the wait: the copy may still come, over
  // the user's clipboard.
  bool unanswered = false;
};

// The selection, copied with Ctrl+C and read as Unicode text; the clipboard is saved first and put
// back afterwards, so the user's clipboard is what it was. Nothing when the clipboard cannot be
// saved (no key is sent then), when nothing was copied within `limit` (the clipboard was not
// touched) or when the copy holds no text (its content is put back). `attempt`, when given, receives
// the content saved, for a caller that changes the clipboard again or watches for a late copy.
[[nodiscard]] std::optional<text::WipedU16String> copySelectionViaClipboard(
    ClipboardPort& port, std::chrono::milliseconds limit = copyWaitLimit, CopyAttempt* attempt = nullptr);

// Once a conversion is done with the clipboard, a program may still change it: a slow one copies
// after the wait gave up, a busy one reads a paste after its wait. A watch decides what becomes of
// the user's saved content then; the Windows side keeps that content, watches the clipboard on a
// thread of its own, tells the watch what happened and carries out the action. Any action but `none`
// ends the watch, and the saved content is wiped and forgotten. Not thread-safe.
class ClipboardWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind {
    // The clipboard holds the user's content; the program given Ctrl+C has not copied yet.
    lateCopy,
    // The clipboard offers the conversion for a paste the program has not read yet.
    unreadPaste,
  };
  enum class Action {
    none,     // keep watching
    restore,  // put the user's content back
    leave,    // leave the clipboard as it is (the user's content is there, or newer than it)
    // Leave the conversion on the clipboard as ordinary data: a paste may still read it, and it must
    // not get the user's old content instead
    keepResult,
  };
  // Who made a change of the clipboard's content (not Zemvo): the program the conversion is for, or
  // another (most likely the user, copying something new).
  enum class By { target, other };

  // A late copy is undone within this time of the wait giving up.
  static constexpr std::chrono::seconds lateCopyTime{5};
  // A paste is waited for this much longer.
  static constexpr std::chrono::seconds unreadPasteTime{10};

  ClipboardWatch(Kind kind, Clock::time_point now) noexcept;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool over() const noexcept { return over_; }
  [[nodiscard]] Clock::time_point deadline() const noexcept { return deadline_; }

  // The clipboard's content changed; `userInput`: the user pressed a key or a mouse button since the
  // watch began. A late copy is the target's first change made without the user's doing: undone; any
  // other change is the user's (a Ctrl+C of their own, in the target too). An offered paste replaced
  // by anyone is no longer Zemvo's to put back.
  [[nodiscard]] Action changed(By by, bool userInput) noexcept;
  // The target's process read the offered conversion: the user's content goes back.
  [[nodiscard]] Action read() noexcept;
  // Time passed. `targetAnswers`: the target's window answers messages, or is gone, so a paste key
  // still waiting in its queue is not to be expected; a hung one may still paste when it wakes.
  [[nodiscard]] Action tick(Clock::time_point now, bool targetAnswers) noexcept;
  // Ends the watch now as its time running out would (another conversion needs the clipboard).
  [[nodiscard]] Action end(bool targetAnswers) noexcept;

 private:
  Action finish(Action action) noexcept;

  Kind kind_;
  Clock::time_point deadline_;
  bool over_ = false;
};

// CF_UNICODETEXT bytes: little-endian units, up to the first NUL; and back, NUL-terminated.
[[nodiscard]] text::WipedU16String unicodeTextFromBytes(std::span<const std::uint8_t> bytes);
[[nodiscard]] ClipboardBytes unicodeTextToBytes(std::u16string_view text);

}  // namespace zemvo
