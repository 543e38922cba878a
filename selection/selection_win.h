#pragma once

// Converting the selection of the foreground window. Declared without <windows.h>: the window
// travels as its handle's bits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "hook/keyboard_hook.h"

namespace zemvo {

// Runs on the hook's worker thread; may block up to about 1 s (clipboard waits). Converts the current
// selection of `window` (the foreground window; 0 = none: nothing happens). `forceToCyrillic`: the
// direction when given (an undo converts back), else decided by the selection's letters. Every key
// event it synthesizes carries `mark` in dwExtraInfo, so the hook lets it through untouched.
//
// It first waits (at most 0.5 s) for Shift, Ctrl, Alt and the Windows keys to be released, since its
// Ctrl+C and Shift+Left would otherwise reach the program as other chords (Ctrl+Shift+C opens the
// developer tools of a browser); if they stay down, nothing happens. Call it once the hotkey's keys
// are up to spare that wait. Every wait is bounded: the modifiers 0.5 s, the copy 0.5 s, a paste
// 1 s, the clipboard held by another program 0.2 s at each opening; an Edit control 0.3 s a message
// (1 s to replace). A read-only or password Edit control is left alone.
//
// A standard Edit control is read and written through its messages (EM_GETSEL, WM_GETTEXT,
// EM_REPLACESEL, EM_SETSEL) and the clipboard is never touched; no key record is sent then: `sent`
// is 0 although `changed` is true, and the control holds the result when the call returns.
// Elsewhere the selection is copied with Ctrl+C, the clipboard saved before and put back after
// (UI Automation's text pattern would read it without the clipboard, but mingw-w64's headers do
// not declare it); the result is typed as Unicode input, or pasted with Ctrl+V when it is longer
// than typingLimit or holds a line break. Either way the result is left selected (EM_SETSEL, or
// Shift+Left as many times as the caret steps over it), so another call converts it back.
// It creates a message-only window on the calling thread for the clipboard's notifications and
// destroys it before returning.
//
// Right before it replaces the text, types, pastes or selects the result again, it checks that
// `window` is still the foreground window, that the focused control is the one it started with and
// that `stillWanted` (when given) says yes; otherwise it writes nothing more (`changed` stays false
// unless the text was already replaced) and puts the user's clipboard back.
//
// After the call, a thread of this module keeps watching the clipboard for a while where a program
// may still change it. When the copy did not come within its wait, a copy the target's process
// makes within 5 s after, before the user presses a key or a mouse button, is undone (the user's
// clipboard put back); any other change ends the watch.
// When a paste was not read within its wait, the conversion stays offered to the target's process
// for 10 s more: read then, the user's clipboard goes back as soon as it is read; not read, it goes
// back if the target answers messages (no paste is coming), and if the target hangs the conversion
// stays on the clipboard as ordinary text and the user's content is forgotten, so that a paste the
// target still makes gets the conversion and not the user's old content. Anything else that puts
// something on the clipboard meanwhile ends the watch and stays. The next conversion through the
// clipboard ends the watch first, as its time running out would. The saved content is wiped when
// the watch ends.
SelectionReport convertSelectionWin(std::uintptr_t window, std::optional<bool> forceToCyrillic,
                                    std::uint64_t mark, const std::function<bool()>& stillWanted);

// Any thread: waits (at most `limit`) until the clipboard is no longer watched after a conversion
// (see above); false at the limit. For a program that may end right after a conversion.
bool waitForClipboardWatchWin(std::chrono::milliseconds limit);
// Any thread: ends the watch now, as its time running out would (the user's clipboard put back, or
// the conversion left for a hung program's paste), and waits at most `limit`. At exit: the watching
// thread does not outlive the process.
bool endClipboardWatchWin(std::chrono::milliseconds limit);

// Overwrites and forgets the last selection converted (kept so that converting its result back gives
// exactly the text it was made from). Any thread; waits for a conversion under way.
void forgetSelectionWin();

// How convertSelectionWin reaches the text; tests force the clipboard route on an Edit control.
enum class SelectionRoute { automatic, clipboard };
SelectionReport convertSelectionWin(std::uintptr_t window, std::optional<bool> forceToCyrillic,
                                    std::uint64_t mark, const std::function<bool()>& stillWanted,
                                    SelectionRoute route);

}  // namespace zemvo
