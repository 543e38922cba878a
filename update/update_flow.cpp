/*
 * Runs an update from the manifest request to the start of the new executable, reaching the
 * network, files, message boxes and clock through UpdatePlatform. A check fetches and decodes the
 * manifest and stores its result as the pending update in UpdateState, under a mutex. Installation
 * takes no update as an argument but reads that pending value, so a check has to store it first.
 * The download is verified beside the running program before the files are swapped and the new
 * program is started. The atomic updateRunning lets one installation run at a time, and failures
 * travel up as message texts that the two flow functions show or drop.
 */
#include "update/update_flow.h"

#include <algorithm>

#include "text/text.h"
#include "update/cleanup.h"

namespace zemvo {

namespace {

// A GET of an address already checked by parseUpdateURL, with the product's User-Agent.
HttpGet makeGet(std::string url, HttpsTarget target, std::string_view version, std::size_t maxBodyBytes,
                std::chrono::seconds clientTimeout, std::chrono::steady_clock::time_point deadline) {
  HttpGet request;
  request.url = std::move(url);
  request.target = std::move(target);
  request.userAgent = "Zemvo/" + std::string(version);
  request.maxBodyBytes = maxBodyBytes;
  request.clientTimeout = clientTimeout;
  request.deadline = deadline;
  return request;
}

std::string promptText(const UpdateInfo& update) {
  return "Доступно обновление v" + update.Version + ".\n" + update.Notes + "\n\nУстановить сейчас?";
}

// Sets updateRunning back to 0 on every way out of an installation.
class RunningGuard {
 public:
  explicit RunningGuard(std::atomic<std::uint32_t>& flag) : flag_(flag) {}
  ~RunningGuard() { flag_.store(0); }
  // A copy would clear the flag a second time, possibly while a later installation holds it.
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  std::atomic<std::uint32_t>& flag_;
};

// A path as Windows compares it: one separator, no trailing one, letters folded.
std::string comparablePath(std::string_view path) {
  // For example, "C:/Apps/Zemvo/" becomes "c:\apps\zemvo". Separators are unified before the
  // trailing ones are stripped, so a final "/" goes too.
  std::string folded = text::toLower(path);
  std::replace(folded.begin(), folded.end(), '/', '\\');
  while (!folded.empty() && folded.back() == '\\') {
    folded.pop_back();
  }
  return folded;
}

// Passing std::nullopt clears the pending update.
void setPendingUpdate(UpdateState& state, std::optional<UpdateInfo> update) {
  const std::lock_guard lock(state.updateMu);
  state.pendingUpdate = std::move(update);
}

}  // namespace

UpdateState& updateState() {
  // Built on the first call; the language makes that initialization safe when several threads
  // arrive together.
  static UpdateState state;
  return state;
}

std::optional<UpdateInfo> readPendingUpdate(UpdateState& state) {
  const std::lock_guard lock(state.updateMu);
  // Returns a copy made under the lock, so the caller can go on using it while another check
  // replaces the stored value.
  return state.pendingUpdate;
}

CheckResult checkForWindowsUpdateAt(UpdatePlatform& platform, std::chrono::steady_clock::time_point deadline,
                                    std::string_view url, std::string_view current, std::string_view arch,
                                    bool signatureRequired) {
  // The manifest address is our own; only its form is checked here, the host is ours by construction.
  ParsedUpdateURL parsed = parseUpdateURL(url, updateHost);
  if (!parsed.target) {
    // The parser's own message is passed on, and no request is made.
    return {std::nullopt, std::move(parsed.error)};
  }
  const HttpGet request = makeGet(std::string(url), std::move(*parsed.target), current, manifestBodyLimit,
                                  checkClientTimeout, deadline);

  HttpResponse response = platform.httpGet(request);
  switch (response.outcome) {
    case HttpResponse::Outcome::requestFailed:
      return {std::nullopt, std::move(response.error)};
    case HttpResponse::Outcome::noResponse:
      // A failed request brings its own text, while a missing response gets the general one here.
      return {std::nullopt, std::string(updateText::serverUnavailable)};
    case HttpResponse::Outcome::response:
      break;
  }
  if (response.status != 200) {
    return {std::nullopt, formatMessage(updateText::serverStatus, response.status)};
  }
  // A body cut short still decodes when the value ended before the cut.
  const std::optional<remoteVersionPayload> manifest = decodeRemoteVersionPayload(response.body);
  if (!manifest) {
    return {std::nullopt, std::string(updateText::badManifest)};
  }
  return updateFromManifest(*manifest, current, arch, signatureRequired);
}

CheckResult checkForWindowsUpdate(UpdatePlatform& platform, std::chrono::steady_clock::time_point deadline,
                                  std::string_view current, std::string_view arch, bool signatureRequired) {
  // The address carries the current Unix time, so checks made in different seconds ask for
  // different addresses.
  return checkForWindowsUpdateAt(platform, deadline, manifestURL(platform.unixSeconds()), current, arch,
                                 signatureRequired);
}

MaybeError downloadVerifiedWindowsUpdate(UpdatePlatform& platform,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::string_view arch, const std::filesystem::path& destination,
                                         std::string_view version, std::string_view url,
                                         std::string_view expectedSHA256, std::string_view signature,
                                         const std::optional<ReleaseKey>& releaseKey) {
  // Address, digest form and signature form are all checked before any traffic, so a malformed
  // entry costs no download.
  if (MaybeError error = validateUpdateURL(url)) {
    return error;
  }
  if (!isValidSHA256Hex(expectedSHA256)) {
    return std::string(updateText::badDigest);
  }
  // Filled exactly when releaseKey is set; the dereference at the signature check below relies on
  // this.
  std::optional<UpdateSignature> decodedSignature;
  if (releaseKey) {
    if (MaybeError error = checkSignatureForm(signature)) {
      return error;
    }
    decodedSignature = decodeUpdateSignature(signature);
  }
  // The version goes into the query, e.g. "?v=1.3.0" after an address that has none. The result is
  // parsed again because the request connects to the parsed parts, which must include the added
  // query.
  std::string requestURL = downloadRequestURL(url, version);
  ParsedUpdateURL parsed = parseUpdateURL(requestURL, updateHost);
  if (!parsed.target) {
    return parsed.error;
  }
  const HttpGet request = makeGet(std::move(requestURL), std::move(*parsed.target), appVersion,
                                  downloadBodyLimit, downloadClientTimeout, deadline);

  HttpResponse response = platform.httpGet(request);
  switch (response.outcome) {
    case HttpResponse::Outcome::requestFailed:
      return std::move(response.error);
    case HttpResponse::Outcome::noResponse:
      return std::string(updateText::downloadFailed);
    case HttpResponse::Outcome::response:
      break;
  }
  if (response.status != 200) {
    return formatMessage(updateText::downloadStatus, response.status);
  }
  // Unlike the manifest, a partly read body is refused here even if bytes arrived.
  if (response.bodyReadFailed || response.body.empty()) {
    return std::string(updateText::readFailed);
  }
  // One capped view of the body is used for hashing and for writing, so the bytes on disk are the
  // bytes the digest covers.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(response.body.data()),
                                            std::min(response.body.size(), downloadBodyLimit));
  const std::optional<Sha256Digest> digest = platform.sha256(bytes);
  // A digest that could not be computed is reported like one that differs. The expected text is
  // trimmed and lower-cased first, since sha256Hex is compared as plain text.
  if (!digest || normalizeSHA256(expectedSHA256) != sha256Hex(*digest)) {
    return std::string(updateText::digestMismatch);
  }
  // Over the digest of what was received, not the one the manifest names: the two are
  // equal here, but only the first says what the bytes are.
  if (releaseKey && !platform.verifySignature(*releaseKey, *digest, *decodedSignature)) {
    return std::string(updateText::signatureMismatch);
  }
  if (MaybeError error = platform.writeFile(destination, bytes)) {
    return error;
  }
  // The header check runs on what was read back from disk, and a file that fails it or cannot be
  // read is removed.
  FileBytes written = platform.readFile(destination);
  MaybeError error = written.error ? std::move(written.error) : validateWindowsPE(written.bytes, arch);
  if (error) {
    platform.removeFile(destination);
  }
  return error;
}

bool isInstalledCopy(std::string_view installLocation, const std::filesystem::path& exe) {
  const std::string location = comparablePath(installLocation);
  // The path is taken as UTF-8 bytes so that both sides are compared in one encoding.
  const std::u8string exeText = exe.u8string();
  std::string folder =
      comparablePath(std::string_view(reinterpret_cast<const char*>(exeText.data()), exeText.size()));
  const std::size_t name = folder.rfind('\\');
  if (location.empty() || name == std::string::npos) {
    return false;
  }
  // Cuts at the last separator: "c:\apps\zemvo\zemvo.exe" becomes "c:\apps\zemvo", which equals a
  // location given as "C:\Apps\Zemvo\". A subfolder of the location does not match.
  folder.resize(name);
  return folder == location;
}

MaybeError applyWindowsUpdate(UpdatePlatform& platform, const std::filesystem::path& exe,
                              const std::filesystem::path& download, std::string_view version) {
  // Windows lets a running executable be renamed but not overwritten, so the current file first
  // moves to the old name, which is cleared beforehand, and the download then takes its place. If
  // that second move fails, the first is undone so that a program remains at the usual path.
  const std::filesystem::path old = oldExePath(exe);
  platform.removeFile(old);
  if (MaybeError error = platform.replaceFile(exe, old)) {
    return error;
  }
  if (MaybeError error = platform.replaceFile(download, exe)) {
    (void)platform.replaceFile(old, exe);
    return error;
  }
  // Windows' list of installed apps shows what is now in place, but only for the copy the setup
  // program installed: a second, bare copy elsewhere must not rename the installed one.
  if (const std::optional<std::string> location = platform.uninstallEntryLocation();
      location && isInstalledCopy(*location, exe)) {
    platform.setUninstallEntryVersion(version);
  }
  const std::string args[] = {std::string(afterUpdateArg)};
  // The new program reads the settings file as soon as it starts.
  platform.flushSettings();
  // A failed start is returned after the swap, so the new file is already in place by then.
  return platform.startProcess(exe, args);
}

void checkUpdateFlow(bool interactive, const UpdateEnv& env) {
  UpdatePlatform& platform = env.platform;
  const auto deadline = platform.now() + checkDeadline;
  CheckResult result =
      checkForWindowsUpdate(platform, deadline, appVersion, env.arch, env.releaseKey.has_value());
  // An error leaves an earlier pending update untouched, and a background check stays quiet about
  // it.
  if (result.error) {
    if (interactive) {
      platform.messageBox(*result.error, updateBoxTitle, mbIconInformation);
    }
    return;
  }
  if (!result.update) {
    // Drops an update found by an earlier check before the tray is refreshed.
    setPendingUpdate(env.state, std::nullopt);
    platform.postRefreshTray();
    if (interactive) {
      platform.messageBox("Установлена актуальная версия v" + std::string(appVersion), updateBoxTitle,
                          mbIconInformation);
    }
    return;
  }
  const UpdateInfo update = *result.update;
  // Must come before applyUpdateFlow, which installs whatever is stored in the state.
  setPendingUpdate(env.state, update);
  platform.postRefreshTray();
  if (interactive) {
    if (platform.messageBox(promptText(update), updateBoxTitle, mbYesNoInformation) == idYes) {
      applyUpdateFlow(false, env);
    }
    return;
  }
  if (!platform.autoInstallUpdates()) {
    return;
  }
  waitForIdle(platform);
  // The wait can be long: the user may have switched silent installation off meanwhile.
  if (!platform.autoInstallUpdates()) {
    return;
  }
  applyUpdateFlow(true, env);
}

void waitForIdle(UpdatePlatform& platform) {
  // Returns at once when the last keystroke is old enough; otherwise each new keystroke prolongs
  // the wait, which has no deadline.
  while (platform.secondsSinceLastKeystroke() < idleSecondsBeforeInstall) {
    platform.sleepFor(idlePollInterval);
  }
}

void applyUpdateFlow(bool silent, const UpdateEnv& env) {
  std::uint32_t idle = 0;
  // Only the caller that changes 0 to 1 continues; a second one returns without a message, even
  // when not silent.
  if (!env.state.updateRunning.compare_exchange_strong(idle, 1)) {
    return;
  }
  // Created after the exchange succeeded: a guard made earlier would let a losing caller clear the
  // winner's flag.
  const RunningGuard running(env.state.updateRunning);
  // The whole installation works from this one copy, so a check finishing meanwhile cannot mix the
  // fields of two updates.
  const std::optional<UpdateInfo> update = readPendingUpdate(env.state);
  if (!update) {
    return;
  }
  UpdatePlatform& platform = env.platform;
  const std::filesystem::path download = downloadPath(env.exePath, update->Version);
  const auto deadline = platform.now() + downloadDeadline;
  const auto fail = [&](const std::string& message) {
    if (!silent) {
      platform.messageBox(message, updateErrorTitle, mbIconError);
    }
  };
  if (MaybeError error =
          downloadVerifiedWindowsUpdate(platform, deadline, env.arch, download, update->Version, update->URL,
                                        update->SHA256, update->Signature, env.releaseKey)) {
    fail(*error);
    return;
  }
  // A silent restart must not cut into typing, and the download may have taken long.
  if (silent) waitForIdle(platform);
  if (MaybeError error = applyWindowsUpdate(platform, env.exePath, download, update->Version)) {
    platform.removeFile(download);
    fail(*error);
    return;
  }
  // Reached only once the new program was started, so after a failure the current one keeps
  // running.
  platform.postQuit();
}

}  // namespace zemvo
