#pragma once

// One owner per kind of Windows handle: moved, never copied, released once.
// Handles we must not free (shared system icons, the stock objects) are never
// put into these owners.

#include <windows.h>
// after windows.h
#include <bcrypt.h>
#include <combaseapi.h>
#include <winhttp.h>

#include <filesystem>
#include <utility>

namespace zemvo::win {

template <typename Handle, typename Release, Handle invalid = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != invalid; }
  // Gives up ownership; the caller frees the handle.
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, invalid); }
  void reset(Handle handle = invalid) noexcept {
    if (handle_ != invalid) {
      Release{}(handle_);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = invalid;
};

struct HookRelease {
  void operator()(HHOOK h) const noexcept { UnhookWindowsHookEx(h); }
};
struct IconRelease {
  void operator()(HICON h) const noexcept { DestroyIcon(h); }
};
struct MenuRelease {
  void operator()(HMENU h) const noexcept { DestroyMenu(h); }
};
struct KeyRelease {
  void operator()(HKEY h) const noexcept { RegCloseKey(h); }
};
struct KernelRelease {
  void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
struct InternetRelease {
  void operator()(HINTERNET h) const noexcept { WinHttpCloseHandle(h); }
};
struct AlgorithmRelease {
  void operator()(BCRYPT_ALG_HANDLE h) const noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};
struct CryptKeyRelease {
  void operator()(BCRYPT_KEY_HANDLE h) const noexcept { BCryptDestroyKey(h); }
};
struct CoTaskRelease {
  void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
struct ChangeNotificationRelease {
  void operator()(HANDLE h) const noexcept { FindCloseChangeNotification(h); }
};
struct GlobalRelease {
  void operator()(HGLOBAL h) const noexcept { GlobalFree(h); }
};
// DestroyWindow works only on the window's own thread: destroy an owned window there.
struct WindowRelease {
  void operator()(HWND h) const noexcept { DestroyWindow(h); }
};

using UniqueHook = UniqueHandle<HHOOK, HookRelease>;
using UniqueIcon = UniqueHandle<HICON, IconRelease>;
using UniqueMenu = UniqueHandle<HMENU, MenuRelease>;
using UniqueKey = UniqueHandle<HKEY, KeyRelease>;
// Kernel objects whose failure value is null (mutexes, processes, threads, events).
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelRelease>;

// CreateFileW with normal attributes, owned; empty on failure (CreateFileW's failure value is
// INVALID_HANDLE_VALUE, not null, so it must not go into the owner as it is).
inline UniqueKernelHandle openFile(const std::filesystem::path& file, DWORD access, DWORD share,
                                   DWORD disposition) noexcept {
  HANDLE handle =
      CreateFileW(file.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
// A folder's change notification (FindFirstChangeNotificationW), owned; empty on failure.
using UniqueChangeNotification = UniqueHandle<HANDLE, ChangeNotificationRelease>;
inline UniqueChangeNotification watchFolder(const std::filesystem::path& folder, DWORD filter) noexcept {
  HANDLE handle = FindFirstChangeNotificationW(folder.c_str(), FALSE, filter);
  return UniqueChangeNotification(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
using UniqueWindow = UniqueHandle<HWND, WindowRelease>;
// Global memory for the clipboard: SetClipboardData takes it over on success, so release() it then.
using UniqueGlobal = UniqueHandle<HGLOBAL, GlobalRelease>;
// WinHTTP sessions, connections and requests (link winhttp).
using UniqueInternet = UniqueHandle<HINTERNET, InternetRelease>;
// BCrypt algorithm providers (link bcrypt).
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmRelease>;
// BCrypt keys, destroyed before the provider they came from.
using UniqueCryptKey = UniqueHandle<BCRYPT_KEY_HANDLE, CryptKeyRelease>;
// A string a shell or COM call allocated for its caller, such as SHGetKnownFolderPath's path, which must be
// freed also when the call failed (link ole32).
using UniqueCoTaskString = UniqueHandle<PWSTR, CoTaskRelease>;

// The clipboard opened by this thread, closed when the owner ends. OpenClipboard fails while another
// program holds it; check with bool before using the clipboard.
class ClipboardOpen {
 public:
  explicit ClipboardOpen(HWND owner) noexcept : open_(OpenClipboard(owner) != FALSE) {}
  ~ClipboardOpen() {
    if (open_) CloseClipboard();
  }
  ClipboardOpen(const ClipboardOpen&) = delete;
  ClipboardOpen& operator=(const ClipboardOpen&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};

}  // namespace zemvo::win
