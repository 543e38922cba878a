#pragma once

// The update check and the installation as flows over a platform seam. The
// Windows side provides WinHTTP, BCrypt, MoveFileExW, CreateProcessW, message
// boxes and posts to the hidden window; tests provide recording fakes.
//
// Threads: every flow runs in a background task, never on the window thread.
// Message boxes are shown from that task without an owner window.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"

namespace zemvo {

inline constexpr std::uint32_t mbIconInformation = 0x40;
inline constexpr std::uint32_t mbYesNoInformation = 0x44;  // MB_YESNO | MB_ICONINFORMATION
inline constexpr std::uint32_t mbIconError = 0x10;
inline constexpr int idYes = 6;
inline constexpr std::string_view updateBoxTitle = "Zemvo";
inline constexpr std::string_view updateErrorTitle = "Ошибка обновления";

inline constexpr std::chrono::seconds checkDeadline{20};
inline constexpr std::chrono::seconds checkClientTimeout{15};
inline constexpr std::chrono::seconds downloadDeadline{120};
inline constexpr std::chrono::seconds downloadClientTimeout{120};
inline constexpr double idleSecondsBeforeInstall = 15.0;
inline constexpr std::chrono::seconds idlePollInterval{15};

// The process-wide update state. `updateMu` is held only while reading or
// writing the reference, never across a call into another part or Windows.
struct UpdateState {
  std::mutex updateMu;
  std::optional<UpdateInfo> pendingUpdate;
  std::atomic<std::uint32_t> updateRunning{0};
};

// The program's one instance.
[[nodiscard]] UpdateState& updateState();

[[nodiscard]] std::optional<UpdateInfo> readPendingUpdate(UpdateState& state);

// One GET. The client must connect to `target` (host, port, path and query as
// checked), over HTTPS with the system's certificate validation, with the
// User-Agent header and no other, and give up at `clientTimeout` or `deadline`,
// whichever comes first.
struct HttpGet {
  std::string url;
  HttpsTarget target;
  std::string userAgent;
  std::size_t maxBodyBytes = 0;  // the rest of the body is not read
  std::chrono::seconds clientTimeout{0};
  std::chrono::steady_clock::time_point deadline;
};

struct HttpResponse {
  enum class Outcome {
    requestFailed,  // the request could not be built: `error` is the client's own text
    noResponse,     // network or TLS failure, time-out, deadline
    response
  };
  Outcome outcome = Outcome::noResponse;
  std::string error;
  int status = 0;
  std::string body;             // at most maxBodyBytes
  bool bodyReadFailed = false;  // the connection failed before the body (or the limit) ended
};

using Sha256Digest = std::array<std::uint8_t, 32>;

struct FileBytes {
  std::vector<std::uint8_t> bytes;
  MaybeError error;  // the file system's text
};

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  [[nodiscard]] virtual std::int64_t unixSeconds() = 0;
  // Blocks up to the request's limits.
  virtual HttpResponse httpGet(const HttpGet& request) = 0;
  // No value when the digest cannot be computed.
  virtual std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) = 0;
  // ECDSA P-256: true only when `signature` is the key's signature with `digest` as the
  // hash input. A key the system refuses (not a point of the curve) verifies nothing.
  [[nodiscard]] virtual bool verifySignature(const ReleaseKey& key, const Sha256Digest& digest,
                                             const UpdateSignature& signature) = 0;
  // Creates or truncates an ordinary writable file.
  virtual MaybeError writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) = 0;
  virtual FileBytes readFile(const std::filesystem::path& file) = 0;
  // Outcome ignored by every caller.
  virtual void removeFile(const std::filesystem::path& file) = 0;
  // replaceFileWin: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
  virtual MaybeError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Writes every settings change made so far to the disk (a bounded wait), so that a program started
  // next reads them.
  virtual void flushSettings() = 0;
  // Starts `exe` detached with CREATE_NO_WINDOW, naming it as the application and
  // passing windowsCommandLine(exe, args) as the command line; does not wait.
  virtual MaybeError startProcess(const std::filesystem::path& exe, std::span<const std::string> args) = 0;
  // Modal, no owner window; returns the button pressed.
  virtual int messageBox(std::string_view text, std::string_view title, std::uint32_t flags) = 0;
  // PostMessageW(hiddenWindow, refreshTrayMessage, 0, 0).
  virtual void postRefreshTray() = 0;
  // Asks the window thread to close the hidden window, which ends the program the ordinary way.
  virtual void postQuit() = 0;
  // secondsSinceLastKeystrokeWin: 9999 when no key has been pressed since start.
  [[nodiscard]] virtual double secondsSinceLastKeystroke() = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
  // AutoInstallUpdates, read from the settings at the time of the call.
  [[nodiscard]] virtual bool autoInstallUpdates() = 0;
  // The InstallLocation of the setup program's uninstall entry (uninstallEntryKey under
  // HKEY_CURRENT_USER), as UTF-8; no value when the entry or the value is missing.
  [[nodiscard]] virtual std::optional<std::string> uninstallEntryLocation() = 0;
  // Sets the entry's DisplayVersion when the entry exists (it is never created); outcome ignored.
  virtual void setUninstallEntryVersion(std::string_view version) = 0;
};

// The entry the setup program writes for Windows' list of installed apps.
inline constexpr std::string_view uninstallEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zemvo";

// True when `installLocation` names the folder `exe` lies in: either separator, with or without
// a trailing one, letters compared without case (as Windows compares paths). An empty location
// names nothing.
[[nodiscard]] bool isInstalledCopy(std::string_view installLocation, const std::filesystem::path& exe);

struct UpdateEnv {
  UpdateState& state;
  UpdatePlatform& platform;
  std::filesystem::path exePath;
  std::string_view arch = buildArch;
  // With a key, an update is offered only with a well-formed signature and installed
  // only when it verifies over the digest of the bytes downloaded; without, the digest
  // alone decides (development builds).
  std::optional<ReleaseKey> releaseKey = pinnedReleaseKey();
};

// The manifest at `url` judged against `current` for `arch`; a missing or malformed
// signature fails the check when `signatureRequired`.
[[nodiscard]] CheckResult checkForWindowsUpdateAt(UpdatePlatform& platform,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  std::string_view url, std::string_view current,
                                                  std::string_view arch, bool signatureRequired);
// The same for the manifest on updateHost, with the time query that defeats caches.
[[nodiscard]] CheckResult checkForWindowsUpdate(UpdatePlatform& platform,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::string_view current, std::string_view arch,
                                                bool signatureRequired);

// On success the verified executable lies at `destination`. Nothing is written
// before the whole body has matched `expectedSHA256` and, with a `releaseKey`, before
// `signature` has verified against it over the digest of the bytes received (a
// signature that is missing or malformed fails before anything is sent).
[[nodiscard]] MaybeError downloadVerifiedWindowsUpdate(
    UpdatePlatform& platform, std::chrono::steady_clock::time_point deadline, std::string_view arch,
    const std::filesystem::path& destination, std::string_view version, std::string_view url,
    std::string_view expectedSHA256, std::string_view signature, const std::optional<ReleaseKey>& releaseKey);

// Swaps the download in for the executable (keeping the old one as ".old") and
// starts it with "--after-update". After a failed second move the executable is
// moved back under its own name. Once `version` is in place, the uninstall entry
// names it when the entry is this copy's (isInstalledCopy).
[[nodiscard]] MaybeError applyWindowsUpdate(UpdatePlatform& platform, const std::filesystem::path& exe,
                                            const std::filesystem::path& download, std::string_view version);

// One check with its user interface; a found update is installed silently after
// the idle wait (not interactive, AutoInstallUpdates on) or after the user agrees
// (interactive). Blocks for the whole installation when one starts.
void checkUpdateFlow(bool interactive, const UpdateEnv& env);

// Returns once no key has been pressed for idleSecondsBeforeInstall.
void waitForIdle(UpdatePlatform& platform);

// Installs the pending update, one installation at a time; a second call while
// one runs returns at once and shows nothing.
void applyUpdateFlow(bool silent, const UpdateEnv& env);

}  // namespace zemvo
