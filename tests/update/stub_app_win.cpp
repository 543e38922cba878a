// zemvo-test-stub: a tiny x86-64 GUI program served as "the new version" by the
// update tests. It writes the arguments it was started with, one per line, to
// "<its own path>.args" and ends. The file appears whole (written beside it, then renamed): the tests
// read it as soon as it exists.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "win/handles.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH * 4] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) {
    return 1;
  }
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring lines;
  for (int i = 1; argv != nullptr && i < count; ++i) {
    lines += argv[i];
    lines += L"\n";
  }
  LocalFree(argv);
  const std::wstring target = std::wstring(self) + L".args";
  const std::wstring partial = target + L".tmp";
  {
    HANDLE opened = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      return 1;
    }
    const zemvo::win::UniqueKernelHandle file(opened);
    std::string utf8(static_cast<std::size_t>(lines.size()) * 3, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()),
                                          utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    DWORD written = 0;
    if (!WriteFile(file.get(), utf8.data(), static_cast<DWORD>(bytes > 0 ? bytes : 0), &written, nullptr)) {
      return 1;
    }
  }
  return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
