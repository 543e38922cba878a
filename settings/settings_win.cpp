// The configuration directory and the disk steps of ConfigFileSystem on Windows.

#include <windows.h>

#include <shlobj.h>

#include <system_error>

#include "settings/settings.h"

namespace zemvo {

namespace fs = std::filesystem;

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  [[nodiscard]] HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() noexcept {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Owns a string the shell allocated with the COM allocator; it must be freed also when the call failed.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  PWSTR* out() noexcept { return &text_; }
  [[nodiscard]] PCWSTR get() const noexcept { return text_; }

 private:
  PWSTR text_ = nullptr;
};

}  // namespace

fs::path userConfigDir() {
  CoTaskString folder;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.out())) ||
      folder.get() == nullptr) {
    return {};
  }
  return fs::path(folder.get());
}

void ConfigFileSystem::createDirectories(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
}

bool ConfigFileSystem::writeNewFile(const fs::path& file, std::string_view bytes) {
  FileHandle handle(
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr) != 0 && written > 0;
    bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(handle.get()) != 0;
  return handle.close() && ok;
}

bool ConfigFileSystem::replaceFile(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace zemvo
