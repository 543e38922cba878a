// zemvo-e2e-tool: what the end-to-end driver asks of the Windows side.
//   layouts                    print the installed keyboard layouts in hex
//   find CLASS                 exit 0 when a top-level window of CLASS exists
//   close CLASS                post WM_CLOSE to it
//   post CLASS MSG             post message MSG (hexadecimal) with wParam and lParam 0 to it
//   gettext CLASS [N]          print its first (or N-th) Edit child's text as UTF-16 code units in hex
//   clear CLASS                empty its first Edit child
//   replace CLASS N HEX ENTER RU
//       run one replacement job (N Backspaces, HEX the text's UTF-8 bytes in hexadecimal so that
//       no code page touches it, ENTER and RU 0 or 1) through
//       the worker's output path against the window, with this program's own low-level keyboard hook
//       recording every synthesized event; prints the events and a summary line.
//   menu                       print the items of the open pop-up menu ("#32768"), one a line:
//                              "<id> <checked 0|1> <separator 0|1> <x> <y> <text as UTF-8 in hex>",
//                              x, y the middle of the item on the screen
//   box TITLE [ID]             print the message box titled TITLE (ASCII) as
//                              "<x> <y> <text as UTF-8 in hex>", x, y the middle of its first button,
//                              or of the button with the control id ID (IDOK 1, IDYES 6, IDNO 7)
//   count CLASS                print how many top-level windows of CLASS exist (update tests)
//   postnamed CLASS NAME [N]   post the registered message NAME (TaskbarCreated, ZemvoTestBusy),
//                              N as its wParam
//   sendnamed CLASS NAME       send it and wait (at most 10 s) until the window has handled it
//                              (ZemvoTestDropHook); prints "result=<R>" or, when the send failed,
//                              "failed error=<GetLastError> ms=<time waited>"; exit 0 when R is nonzero
//   responds CLASS             exit 0 when that window's thread answers a message within 200 ms
//   untray CLASS               delete the tray icon 1 of that window, behind its owner's back
//   move CLASS X Y W H         move and size that window
//   helddelays CLASS           print Zemvo's held keys since the last call: count, median and maximum ms
//   editrect CLASS [N]         print its first (or N-th) Edit child's rectangle on the screen
//   settext CLASS HEX          set its first Edit child's text (HEX: UTF-8 bytes in hexadecimal)
//   getsel CLASS               print its first Edit child's selection as "<start> <end>"
//   convertselection CLASS [clipboard] [ru|en]
//                              convert the selection of that (foreground) window as Zemvo does, from
//                              this process, forcing the clipboard route or the direction when asked;
//                              prints "changed=<0|1> ru=<0|1> sent=<N> ms=<time of the call>
//                              settled_ms=<until the text changed and the same span is selected again>
//                              watched_ms=<until the clipboard was no longer watched after the call>"
//   foreground                 print the class of the foreground window
//   setclip HEX                put text (HEX: UTF-8 bytes in hexadecimal) and a private format
//                              "ZemvoE2EPrivate" holding the bytes 01 02 03 on the clipboard
//   getclip                    print the clipboard's text as UTF-16 code units in hex, then a line
//                              "private <its bytes in hex>" ("private none" when missing)
//   sheet                      print the open property sheet's (the settings window's) client area on
//                              the screen: left top right bottom
//   control ID                 print the visible control with the id ID in that sheet (its pages
//                              included) as "<x> <y> <checked 0|1> <text as UTF-8 in hex>", x, y its
//                              middle on the screen
//   focused CLASS              print which Edit child of that window has the keyboard focus (1-based,
//                              0 for none)
//   inject KEY...              send keys with one SendInput call, unmarked, as another program (a
//                              password manager, a macro tool) would: a word of letters and digits is
//                              typed key by key, "shift" "ctrl" "space" "tab" "enter" tap that key,
//                              "ctrl+shift+l" holds the modifiers around the last key
// Output is ASCII; exit code 0 on success.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "win/wstr.h"
#include "hook/replace_win.h"
#include "selection/selection_win.h"
#include "text/text.h"

namespace {

struct SeenEvent {
  DWORD vk;
  DWORD scan;
  DWORD flags;
  ULONG_PTR extraInfo;
  WPARAM message;
};

std::vector<SeenEvent> seen;

LRESULT CALLBACK recordProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    seen.push_back({key->vkCode, key->scanCode, key->flags, key->dwExtraInfo, wParam});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

HWND findWindow(const char* className) {
  const auto wide = zemvo::win::wstr(className);
  return wide ? FindWindowW(wide->c_str(), nullptr) : nullptr;
}

int runReplace(HWND target, int backspaces, const std::string& text, bool enter, bool ru) {
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, recordProc, GetModuleHandleW(nullptr), 0);
  if (hook == nullptr) {
    std::printf("hook refused\n");
    return 1;
  }
  const std::u16string units = zemvo::text::utf8ToUtf16(text);
  const std::size_t expected = 2 * static_cast<std::size_t>(backspaces) + 2 * units.size() + (enter ? 2 : 0);

  // One replacement output through the real worker path, on a thread of its own like the worker.
  std::atomic<bool> replacing{true};
  zemvo::Output output;
  output.seq = 1;
  output.replacement = true;
  output.window = reinterpret_cast<zemvo::WindowHandle>(target);
  output.switchToCyrillic = ru;
  output.inputs = zemvo::buildReplacementInputs(
      zemvo::ReplacementJob{.backspaces = backspaces, .text = zemvo::text::WipedU16String(units), .pressEnter = enter,
                            .window = output.window, .toCyrillic = ru},
      zemvo::markWith(zemvo::injectedMarker, output.seq));
  std::thread worker([&] {
    zemvo::runOutput(output, zemvo::windowsOutputEnv([](const zemvo::Output&) { return true; },
                                                     [&](std::uint16_t, int) { replacing = false; }));
  });

  // The hook is called on this thread while it waits for messages; stop when every
  // event has been seen and the output is done, or after 10 s.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  const DWORD start = GetTickCount();
  MSG message{};
  while (GetTickCount() - start < 10000) {
    if (seen.size() >= expected && !replacing.load()) {
      break;
    }
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      break;
    }
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, timer);
  UnhookWindowsHookEx(hook);
  worker.join();

  bool allMarked = true;
  for (const auto& e : seen) {
    const bool marked = zemvo::markedSeq(zemvo::injectedMarker, e.extraInfo) == output.seq &&
                        (e.flags & LLKHF_INJECTED) != 0;
    allMarked = allMarked && marked;
    std::printf("event vk=%02lx scan=%04lx msg=%04llx marked=%d\n", e.vk, e.scan,
                static_cast<unsigned long long>(e.message), marked ? 1 : 0);
  }
  std::printf("events=%zu expected=%zu all_marked=%d replacing=%d\n", seen.size(), expected,
              allMarked ? 1 : 0, replacing.load() ? 1 : 0);
  return seen.size() == expected && allMarked && !replacing.load() ? 0 : 1;
}

// The open pop-up menu's items, read inside the process that owns it: a menu
// cannot be read from another process under Wine, so the menu window's thread is
// hooked with zemvo-e2e-menuspy.dll (beside this program), which writes them to a file.
int printOpenMenu() {
  HWND menuWindow = FindWindowW(L"#32768", nullptr);
  if (menuWindow == nullptr || !IsWindowVisible(menuWindow)) {
    std::printf("no open menu\n");
    return 1;
  }
  wchar_t exe[MAX_PATH] = {};
  std::wstring dir(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  dir.resize(dir.find_last_of(L"\\/") + 1);
  HMODULE spy = LoadLibraryW((dir + L"zemvo-e2e-menuspy.dll").c_str());
  const auto proc =
      spy != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(spy, "menuSpyProc")))
                     : nullptr;
  if (proc == nullptr) {
    std::printf("no menu spy\n");
    return 1;
  }
  const std::wstring items = dir + L"menu-items.txt";
  DeleteFileW(items.c_str());
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, proc, spy, GetWindowThreadProcessId(menuWindow, nullptr));
  if (hook == nullptr) {
    std::printf("hook refused\n");
    return 1;
  }
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(menuWindow, RegisterWindowMessageW(L"ZemvoE2EReadMenu"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                      &ignored);
  UnhookWindowsHookEx(hook);
  FILE* file = _wfopen(items.c_str(), L"rb");
  if (file == nullptr) {
    std::printf("menu not read\n");
    return 1;
  }
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    std::fwrite(buffer, 1, read, stdout);
  }
  std::fclose(file);
  return 0;
}

// A message box is a dialog whose text is a Static child; both can be read from another process.
int printMessageBox(const char* title, int buttonId) {
  const auto wideTitle = zemvo::win::wstr(title);
  HWND box = wideTitle ? FindWindowW(L"#32770", wideTitle->c_str()) : nullptr;
  if (box == nullptr || !IsWindowVisible(box)) {
    std::printf("no message box\n");
    return 1;
  }
  std::wstring text;
  for (HWND child = nullptr; (child = FindWindowExW(box, child, L"Static", nullptr)) != nullptr;) {
    wchar_t buffer[2048] = {};
    if (GetWindowTextW(child, buffer, 2048) > 0) {
      text += buffer;
    }
  }
  HWND button = buttonId != 0 ? GetDlgItem(box, buttonId) : FindWindowExW(box, nullptr, L"Button", nullptr);
  if (buttonId != 0 && button == nullptr) {
    std::printf("no button %d\n", buttonId);
    return 1;
  }
  RECT buttonRect{};
  if (button != nullptr) {
    GetWindowRect(button, &buttonRect);
  }
  std::printf("%ld %ld ", (buttonRect.left + buttonRect.right) / 2, (buttonRect.top + buttonRect.bottom) / 2);
  for (const char c : zemvo::win::narrow(text)) {
    std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
  std::printf("\n");
  return 0;
}

void printUnits(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::printf("%s%04x", i == 0 ? "" : " ", static_cast<unsigned>(units[i]));
  }
  std::printf("\n");
}

bool putClipboard(HGLOBAL memory, UINT format) {
  if (SetClipboardData(format, memory) != nullptr) return true;
  GlobalFree(memory);
  return false;
}

HGLOBAL globalCopy(const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  return memory;
}

int setClipboard(const std::string& utf8) {
  const std::u16string text = zemvo::text::utf8ToUtf16(utf8);
  const unsigned char privateBytes[] = {1, 2, 3};
  if (!OpenClipboard(nullptr)) return 1;
  EmptyClipboard();
  const bool ok = putClipboard(globalCopy(text.c_str(), 2 * (text.size() + 1)), CF_UNICODETEXT) &&
                  putClipboard(globalCopy(privateBytes, 3), RegisterClipboardFormatW(L"ZemvoE2EPrivate"));
  CloseClipboard();
  return ok ? 0 : 1;
}

int printClipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    printUnits(static_cast<const char16_t*>(GlobalLock(data)));
    GlobalUnlock(data);
  } else {
    std::printf("\n");
  }
  std::printf("private");
  if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(L"ZemvoE2EPrivate"))) {
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(data));
    std::printf(" ");
    for (SIZE_T i = 0; i < GlobalSize(data); ++i) std::printf("%02x", bytes[i]);
    GlobalUnlock(data);
  } else {
    std::printf(" none");
  }
  std::printf("\n");
  if (std::getenv("ZEMVO_CLIP_FORMATS") != nullptr) {
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
      HANDLE data = GetClipboardData(format);
      std::printf("format %x size %zu\n", format, data != nullptr ? static_cast<std::size_t>(GlobalSize(data)) : 0);
    }
  }
  CloseClipboard();
  return 0;
}

// A clipboard listener, as clipboard history and clipboard managers are: on every change it opens the
// clipboard with its own window and reads the text, printing it as units (an empty line when it got
// none). Runs for `seconds`, then ends.
LRESULT CALLBACK listenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CLIPBOARDUPDATE) return DefWindowProcW(window, message, wParam, lParam);
  for (int attempt = 0; attempt < 50 && !OpenClipboard(window); ++attempt) Sleep(10);
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* units = data != nullptr ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr;
  printUnits(units != nullptr ? units : u"");
  if (units != nullptr) GlobalUnlock(data);
  CloseClipboard();
  std::fflush(stdout);
  return 0;
}

int listenToClipboard(int seconds) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = listenerProc;
  windowClass.lpszClassName = L"ZemvoE2EClipboardListener";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  if (window == nullptr || !AddClipboardFormatListener(window)) return 1;
  std::printf("listening\n");
  std::fflush(stdout);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  return 0;
}

// A top-level dialog with a tab control: the settings window, a property sheet.
HWND findSheet() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) == L"#32770" && IsWindowVisible(window) &&
            FindWindowExW(window, nullptr, L"SysTabControl32", nullptr) != nullptr) {
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int printSheetControl(int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  HWND sheet = findSheet();
  if (sheet == nullptr) return 1;
  EnumChildWindows(
      sheet,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) == s->id && IsWindowVisible(child)) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 1;
  RECT rect{};
  GetWindowRect(search.found, &rect);
  wchar_t text[512] = {};
  GetWindowTextW(search.found, text, 512);
  const bool checked = SendMessageW(search.found, BM_GETCHECK, 0, 0) == BST_CHECKED;
  std::printf("%ld %ld %d ", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, checked ? 1 : 0);
  for (const unsigned char c : zemvo::win::narrow(text)) std::printf("%02x", c);
  std::printf("\n");
  return 0;
}

// The virtual key of a name the inject command takes: a letter or digit, or a named key.
WORD injectVk(const std::string& name) {
  if (name == "shift") return VK_LSHIFT;
  if (name == "ctrl") return VK_LCONTROL;
  if (name == "alt") return VK_LMENU;
  if (name == "space") return VK_SPACE;
  if (name == "tab") return VK_TAB;
  if (name == "enter") return VK_RETURN;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return 0;
}

int injectKeys(int count, char** names) {
  std::vector<INPUT> records;
  const auto press = [&](WORD vk, bool up) {
    INPUT record{};
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = vk;
    record.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    record.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    records.push_back(record);
  };
  for (int i = 0; i < count; ++i) {
    const std::string arg = names[i];
    std::vector<WORD> chord;
    for (std::size_t start = 0; start <= arg.size();) {
      const std::size_t end = std::min(arg.find('+', start), arg.size());
      chord.push_back(injectVk(arg.substr(start, end - start)));
      start = end + 1;
    }
    if (chord.size() == 1 && chord[0] == 0) {  // a word: each character its key
      chord.clear();
      for (const char c : arg) {
        if (injectVk(std::string(1, c)) == 0) return 2;
        press(injectVk(std::string(1, c)), false);
        press(injectVk(std::string(1, c)), true);
      }
      continue;
    }
    for (const WORD vk : chord) {
      if (vk == 0) return 2;
      press(vk, false);
    }
    for (auto vk = chord.rbegin(); vk != chord.rend(); ++vk) press(*vk, true);
  }
  const UINT sent = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
  std::printf("sent %u of %zu\n", sent, records.size());
  return sent == records.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "sheet") {
    RECT rect{};
    HWND sheet = findSheet();
    if (sheet == nullptr || !GetClientRect(sheet, &rect)) return 1;
    MapWindowPoints(sheet, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "control") {
    return printSheetControl(std::atoi(argv[2]));
  }
  if (argc == 2 && std::string(argv[1]) == "menu") {
    return printOpenMenu();
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "box") {
    return printMessageBox(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  }
  if (argc == 2 && std::string(argv[1]) == "layouts") {
    HKL layouts[32] = {};
    const int count = GetKeyboardLayoutList(32, layouts);
    for (int i = 0; i < count; ++i) {
      std::printf("%s%llx", i == 0 ? "" : " ",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(layouts[i])));
    }
    std::printf("\n");
    return 0;
  }
  // --- update tests ---
  if (argc == 3 && std::string(argv[1]) == "count") {
    struct Search {
      std::wstring className;
      int count = 0;
    } search{zemvo::win::wstr(argv[2]).value_or(L""), 0};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          wchar_t name[256] = {};
          GetClassNameW(window, name, 256);
          s->count += s->className == name ? 1 : 0;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::printf("%d\n", search.count);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "setclip") {
    return setClipboard(fromHex(argv[2]));
  }
  if (argc == 2 && std::string(argv[1]) == "foreground") {
    wchar_t name[256] = {};
    GetClassNameW(GetForegroundWindow(), name, 256);
    std::printf("%s\n", zemvo::win::narrow(name).c_str());
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "getclip") {
    return printClipboard();
  }
  if (argc == 3 && std::string(argv[1]) == "cliplisten") {
    return listenToClipboard(std::atoi(argv[2]));
  }
  if (argc >= 3 && std::string(argv[1]) == "inject") {
    return injectKeys(argc - 2, argv + 2);
  }
  if (argc < 3) {
    return 2;
  }
  const std::string command = argv[1];
  HWND window = findWindow(argv[2]);
  if (command == "find") {
    return window != nullptr ? 0 : 1;
  }
  if (window == nullptr) {
    std::printf("no window of class %s\n", argv[2]);
    return 1;
  }
  // The Edit child to read: the first, or the N-th (1-based) given after the class.
  const auto editChild = [&]() -> HWND {
    const int wanted = argc >= 4 ? std::atoi(argv[3]) : 1;
    HWND edit = nullptr;
    for (int i = 0; i < wanted; ++i) edit = FindWindowExW(window, edit, L"Edit", nullptr);
    return edit;
  };
  if (command == "close") {
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == "postnamed" && (argc == 4 || argc == 5)) {  // a registered message, such as TaskbarCreated
    const auto name = zemvo::win::wstr(argv[3]);
    const WPARAM wParam = argc == 5 ? static_cast<WPARAM>(std::strtoull(argv[4], nullptr, 10)) : 0;
    return name && PostMessageW(window, RegisterWindowMessageW(name->c_str()), wParam, 0) ? 0 : 1;
  }
  if (command == "sendnamed" && argc == 4) {
    const auto name = zemvo::win::wstr(argv[3]);
    if (!name) return 1;
    DWORD_PTR result = 0;
    const ULONGLONG started = GetTickCount64();
    if (SendMessageTimeoutW(window, RegisterWindowMessageW(name->c_str()), 0, 0, SMTO_BLOCK, 10000, &result) == 0) {
      std::printf("failed error=%lu ms=%llu\n", GetLastError(), GetTickCount64() - started);
      return 1;
    }
    std::printf("result=%llu\n", static_cast<unsigned long long>(result));
    return result != 0 ? 0 : 1;
  }
  if (command == "responds") {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &ignored) != 0 ? 0 : 1;
  }
  if (command == "focused") {  // which Edit child has the focus of the window's thread
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return 1;
    int index = 0;
    HWND edit = nullptr;
    for (int i = 1; (edit = FindWindowExW(window, edit, L"Edit", nullptr)) != nullptr; ++i) {
      if (edit == info.hwndFocus) index = i;
    }
    std::printf("%d\n", index);
    return 0;
  }
  if (command == "editrect") {  // an Edit child's rectangle on the screen: left top right bottom
    HWND edit = editChild();
    RECT rect{};
    if (edit == nullptr || !GetWindowRect(edit, &rect)) return 1;
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
  }
  if (command == "helddelays") {  // Zemvo's held-key delays since the last call: count median_ms max_ms
    const auto packed = static_cast<unsigned long long>(
        SendMessageW(window, RegisterWindowMessageW(L"ZemvoTestHeldDelays"), 0, 0));
    std::printf("%llu %llu %llu\n", packed & 0xFFFFFFFFULL, (packed >> 32) & 0xFFFF, packed >> 48);
    return 0;
  }
  if (command == "move" && argc == 7) {  // put the window at X Y with size W H
    return MoveWindow(window, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), TRUE)
               ? 0
               : 1;
  }
  if (command == "untray") {  // the shell forgets the window's icon, as when Explorer restarts
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
  }
  if (command == "post" && argc == 4) {
    return PostMessageW(window, static_cast<UINT>(std::strtoul(argv[3], nullptr, 16)), 0, 0) ? 0 : 1;
  }
  if (command == "gettext") {
    HWND edit = editChild();
    if (edit == nullptr) {
      return 1;
    }
    const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    buffer.resize(static_cast<std::size_t>(
        SendMessageW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()))));
    printUnits(buffer);
    return 0;
  }
  if (command == "settext" && argc == 4) {
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    const std::wstring text(reinterpret_cast<const wchar_t*>(zemvo::text::utf8ToUtf16(fromHex(argv[3])).c_str()));
    return edit != nullptr && SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) ? 0 : 1;
  }
  if (command == "getsel") {
    HWND edit = editChild();
    DWORD start = 0;
    DWORD end = 0;
    if (edit == nullptr) return 1;
    const auto packed = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
    start = LOWORD(packed);
    end = HIWORD(packed);
    std::printf("%lu %lu\n", start, end);
    return 0;
  }
  if (command == "convertselection") {
    bool viaClipboard = false;
    std::optional<bool> direction;
    for (int i = 3; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "clipboard") viaClipboard = true;
      if (option == "ru" || option == "en") direction = option == "ru";
    }
    // The Edit's text and selection, to tell when the result has arrived and is selected again.
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    const auto editState = [edit] {
      const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
      std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
      return std::make_pair(std::move(text), SendMessageW(edit, EM_GETSEL, 0, 0));
    };
    const auto initial = editState();
    LARGE_INTEGER frequency{};
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    LARGE_INTEGER settled{};
    QueryPerformanceFrequency(&frequency);
    const auto ms = [&](const LARGE_INTEGER& t) {
      return 1000.0 * static_cast<double>(t.QuadPart - before.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    QueryPerformanceCounter(&before);
    const zemvo::SelectionReport outcome = zemvo::convertSelectionWin(
        reinterpret_cast<std::uintptr_t>(window), direction, zemvo::markWith(zemvo::injectedMarker, 1), {},
        viaClipboard ? zemvo::SelectionRoute::clipboard : zemvo::SelectionRoute::automatic);
    QueryPerformanceCounter(&after);
    // Until the text has changed and a selection of the same span stands again (at most 20 s).
    double settledMs = -1;
    for (DWORD start = GetTickCount(); outcome.changed && GetTickCount() - start < 20000; Sleep(1)) {
      const auto now = editState();
      if (now.first != initial.first && now.second == initial.second) {
        QueryPerformanceCounter(&settled);
        settledMs = ms(settled);
        break;
      }
    }
    // A late copy or an unread paste is still watched: this process must outlive the watch.
    LARGE_INTEGER watched{};
    const bool watchEnded = zemvo::waitForClipboardWatchWin(std::chrono::seconds(30));
    QueryPerformanceCounter(&watched);
    std::printf("changed=%d ru=%d sent=%d ms=%.1f settled_ms=%.1f watched_ms=%.1f\n", outcome.changed ? 1 : 0,
                outcome.toCyrillic ? 1 : 0, outcome.sent, ms(after), settledMs, watchEnded ? ms(watched) : -1.0);
    return 0;
  }
  if (command == "clear") {
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    return edit != nullptr && SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"")) ? 0 : 1;
  }
  if (command == "replace" && argc == 7) {
    return runReplace(window, std::atoi(argv[3]), fromHex(argv[4]), argv[5][0] == '1', argv[6][0] == '1');
  }
  return 2;
}
