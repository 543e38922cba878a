// zemvo-e2e-menuspy.dll: read the items of a pop-up menu inside the process that
// owns it. Another process cannot read a menu under Wine, so the tool hooks the
// menu window's thread with this DLL (WH_CALLWNDPROC); the system loads it into
// that process, and the hook answers `menuSpyMessage` sent to the menu window by
// writing the items beside the DLL, one a line:
//   "<id> <checked 0|1> <separator 0|1> <x> <y> <text as UTF-8 in hex>"
// where x, y is the middle of the item on the screen.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HMODULE self = nullptr;

std::wstring outputPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring result(path, length);
  result.resize(result.find_last_of(L"\\/") + 1);
  return result + L"menu-items.txt";
}

void writeItems(HWND menuWindow) {
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
  const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
  std::string lines;
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 511;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
      lines += "unreadable\n";
      continue;
    }
    char utf8[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
    RECT rect{};
    GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &rect);
    char head[96];
    std::snprintf(head, sizeof(head), "%u %d %d %ld %ld ", info.wID, (info.fState & MFS_CHECKED) != 0 ? 1 : 0,
                  (info.fType & MFT_SEPARATOR) != 0 ? 1 : 0, (rect.left + rect.right) / 2,
                  (rect.top + rect.bottom) / 2);
    lines += head;
    for (const char* c = utf8; *c != '\0'; ++c) {
      char hex[3];
      std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned>(static_cast<unsigned char>(*c)));
      lines += hex;
    }
    lines += '\n';
  }
  // Written under a temporary name and renamed, so the reader never sees half a list.
  const std::wstring path = outputPath();
  const std::wstring partial = path + L".part";
  if (FILE* file = _wfopen(partial.c_str(), L"wb")) {
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menuSpyProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == RegisterWindowMessageW(L"ZemvoE2EReadMenu")) {
      writeItems(sent->hwnd);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
  }
  return TRUE;
}
