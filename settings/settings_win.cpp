// The configuration directory and the disk steps of ConfigFileSystem on Windows.

#include <windows.h>

#include <shlobj.h>

#include <system_error>

#include "settings/settings.h"
#include "win/handles.h"

namespace zemvo {

namespace fs = std::filesystem;

fs::path userConfigDir() {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path);
  const win::UniqueCoTaskString folder(path);
  if (FAILED(result) || !folder) return {};
  return fs::path(folder.get());
}

void ConfigFileSystem::createDirectories(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
}

bool ConfigFileSystem::writeNewFile(const fs::path& file, std::string_view bytes) {
  win::UniqueKernelHandle handle = win::openFile(file, GENERIC_WRITE, 0, CREATE_NEW);
  if (!handle) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr) != 0 && written > 0;
    bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(handle.get()) != 0;
  // A failed close may mean the bytes never reached the disk, so it fails the write.
  return CloseHandle(handle.release()) != 0 && ok;
}

bool ConfigFileSystem::replaceFile(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace zemvo
