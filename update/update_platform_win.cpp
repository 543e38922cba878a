#include "update/update_platform_win.h"

#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <array>
#include <cstring>
#include <limits>
#include <thread>

#include "update/command_line.h"
#include "update/winhttp_win.h"
#include "win/handles.h"
#include "win/process.h"
#include "win/wstr.h"

namespace zemvo {
namespace {

std::string lastErrorText() {
  return windowsErrorText(GetLastError());
}

std::wstring wideOrEmpty(std::string_view text) {
  return win::wstr(text).value_or(std::wstring());
}

}  // namespace

std::chrono::steady_clock::time_point WinUpdatePlatform::now() {
  return std::chrono::steady_clock::now();
}

std::int64_t WinUpdatePlatform::unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

HttpResponse WinUpdatePlatform::httpGet(const HttpGet& request) {
  return winHttpGet(request);
}

std::optional<Sha256Digest> WinUpdatePlatform::sha256(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > std::numeric_limits<ULONG>::max()) {
    return std::nullopt;
  }
  BCRYPT_ALG_HANDLE raw = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&raw, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return std::nullopt;
  }
  const win::UniqueAlgorithm algorithm(raw);
  Sha256Digest digest{};
  // BCryptHash does not write to its input; the parameter is merely not const.
  auto* input = const_cast<PUCHAR>(bytes.data());
  if (!BCRYPT_SUCCESS(BCryptHash(algorithm.get(), nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                                 digest.data(), static_cast<ULONG>(digest.size())))) {
    return std::nullopt;
  }
  return digest;
}

bool WinUpdatePlatform::verifySignature(const ReleaseKey& key, const Sha256Digest& digest,
                                        const UpdateSignature& signature) {
  BCRYPT_ALG_HANDLE raw = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&raw, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  const win::UniqueAlgorithm algorithm(raw);
  // BCRYPT_ECCKEY_BLOB, then X and Y.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.point.data(), key.point.size());
  BCRYPT_KEY_HANDLE rawKey = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &rawKey,
                                          blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  const win::UniqueCryptKey publicKey(rawKey);
  // Neither buffer is written to; the parameters are merely not const.
  auto* hash = const_cast<PUCHAR>(digest.data());
  auto* sig = const_cast<PUCHAR>(signature.data());
  return BCryptVerifySignature(publicKey.get(), nullptr, hash, static_cast<ULONG>(digest.size()), sig,
                               static_cast<ULONG>(signature.size()), 0) == 0;  // STATUS_SUCCESS
}

MaybeError WinUpdatePlatform::writeFile(const std::filesystem::path& file,
                                        std::span<const std::uint8_t> bytes) {
  if (!file.is_absolute()) {
    return std::string(unknownProgramPathText);
  }
  const win::UniqueKernelHandle handle = win::openFile(file, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  if (!handle) {
    return lastErrorText();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
    DWORD written = 0;
    if (!WriteFile(handle.get(), bytes.data() + done, chunk, &written, nullptr)) {
      return lastErrorText();
    }
    if (written == 0) {
      return windowsErrorText(ERROR_WRITE_FAULT);
    }
    done += written;
  }
  // On the disk before the swap: a crash after it must not leave a half-written program in place.
  if (!FlushFileBuffers(handle.get())) {
    return lastErrorText();
  }
  return std::nullopt;
}

FileBytes WinUpdatePlatform::readFile(const std::filesystem::path& file) {
  const win::UniqueKernelHandle handle = win::openFile(file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!handle) {
    return {{}, lastErrorText()};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) {
    return {{}, lastErrorText()};
  }
  // Only our own downloads are read, never larger than the download limit.
  if (static_cast<std::uint64_t>(size.QuadPart) > 2 * downloadBodyLimit) {
    return {{}, windowsErrorText(ERROR_FILE_TOO_LARGE)};
  }
  FileBytes result;
  result.bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - done, 1U << 20));
    DWORD read = 0;
    if (!ReadFile(handle.get(), result.bytes.data() + done, chunk, &read, nullptr)) {
      return {{}, lastErrorText()};
    }
    if (read == 0) {
      break;  // the file shrank meanwhile: what is there is what is checked
    }
    done += read;
  }
  result.bytes.resize(done);
  return result;
}

void WinUpdatePlatform::removeFile(const std::filesystem::path& file) {
  DeleteFileW(file.c_str());
}

MaybeError WinUpdatePlatform::replaceFile(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (!from.is_absolute() || !to.is_absolute()) {
    return std::string(unknownProgramPathText);
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastErrorText();
  }
  return std::nullopt;
}

MaybeError WinUpdatePlatform::startProcess(const std::filesystem::path& exe,
                                           std::span<const std::string> args) {
  if (!exe.is_absolute()) {
    return std::string(unknownProgramPathText);
  }
  const std::u8string exeText = exe.u8string();
  const std::optional<std::string> line = windowsCommandLine(
      std::string_view(reinterpret_cast<const char*>(exeText.data()), exeText.size()), args);
  std::optional<std::wstring> wideLine = line ? win::wstr(*line) : std::nullopt;
  if (!wideLine) {
    return windowsErrorText(ERROR_BAD_PATHNAME);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The application is named explicitly, so the command line's first word never chooses the program.
  if (!CreateProcessW(exe.c_str(), wideLine->data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return lastErrorText();
  }
  const win::UniqueKernelHandle process(info.hProcess);
  const win::UniqueKernelHandle thread(info.hThread);
  return std::nullopt;
}

int WinUpdatePlatform::messageBox(std::string_view text, std::string_view title, std::uint32_t flags) {
  const std::wstring wideText = wideOrEmpty(text);
  const std::wstring wideTitle = wideOrEmpty(title);
  return MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), flags);
}

void WinUpdatePlatform::postRefreshTray() {
  if (HWND window = win::hiddenWindow.load()) {
    PostMessageW(window, win::refreshTrayMessage, 0, 0);
  }
}

// The window thread closes its own window and ends its loop with PostQuitMessage, the way it does
// for Exit, so the same shutdown (icon, hook, settings flush) runs.
void WinUpdatePlatform::postQuit() {
  if (HWND window = win::hiddenWindow.load()) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

void WinUpdatePlatform::sleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::optional<std::string> WinUpdatePlatform::uninstallEntryLocation() {
  const std::wstring key = wideOrEmpty(uninstallEntryKey);
  std::array<wchar_t, 1024> buffer{};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return win::narrow(buffer.data());
}

void WinUpdatePlatform::setUninstallEntryVersion(std::string_view version) {
  const std::wstring key = wideOrEmpty(uninstallEntryKey);
  const std::wstring data = wideOrEmpty(version);
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
    return;
  }
  const win::UniqueKey entry(opened);
  RegSetValueExW(entry.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

}  // namespace zemvo
