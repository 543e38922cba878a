#pragma once

// The update flows' platform on the real system: WinHTTP, BCrypt (digest and
// signature), Win32 files,
// MoveFileExW, CreateProcessW, MessageBoxW and posts to the hidden window.
// What touches the program's own state (the last key press, the
// AutoInstallUpdates setting, flushing the settings file) is left to the
// subclass, so that a test can run everything else for real.
//
// Threads: any but the window thread (network calls and message boxes block).

#include "update/update_flow.h"

namespace zemvo {

// The message of a file operation asked for a path that is not absolute, as
// happens when the program's own path could not be determined.
inline constexpr std::string_view unknownProgramPathText = "не удалось определить расположение программы";

class WinUpdatePlatform : public UpdatePlatform {
 public:
  std::chrono::steady_clock::time_point now() override;
  std::int64_t unixSeconds() override;
  HttpResponse httpGet(const HttpGet& request) override;
  std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) override;
  // BCryptVerifySignature with the key imported as a BCRYPT_ECCPUBLIC_BLOB.
  bool verifySignature(const ReleaseKey& key, const Sha256Digest& digest,
                       const UpdateSignature& signature) override;
  // writeFile, replaceFile and startProcess refuse relative paths with
  // unknownProgramPathText: nothing is ever written beside an unknown directory.
  MaybeError writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) override;
  FileBytes readFile(const std::filesystem::path& file) override;
  void removeFile(const std::filesystem::path& file) override;
  MaybeError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  MaybeError startProcess(const std::filesystem::path& exe, std::span<const std::string> args) override;
  int messageBox(std::string_view text, std::string_view title, std::uint32_t flags) override;
  // Both do nothing while the hidden window does not exist.
  void postRefreshTray() override;
  void postQuit() override;
  void sleepFor(std::chrono::milliseconds duration) override;
  std::optional<std::string> uninstallEntryLocation() override;
  // RegOpenKeyExW and RegSetValueExW: a key removed meanwhile (an uninstall) is not made again.
  void setUninstallEntryVersion(std::string_view version) override;
};

}  // namespace zemvo
