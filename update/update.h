#pragma once

// Self-update, the part that needs no Windows: the manifest, versions, the
// address and digest checks, the executable header check and the file names.
// Everything here is a pure function of its inputs; failures are values
// carrying the Russian text the user sees.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo {

// The Russian message shown to the user; no value means success.
using MaybeError = std::optional<std::string>;

// The program's version, PROJECT_VERSION of the build (update/version.cpp).
extern const std::string_view appVersion;
#if defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view buildArch = "arm64";
#else
inline constexpr std::string_view buildArch = "amd64";
#endif
// Set at build time (ZEMVO_UPDATE_HOST); tests build with the loopback name.
extern const std::string_view updateHost;

inline constexpr std::string_view manifestPath = "/zemvo/version.json";
inline constexpr std::size_t manifestBodyLimit = 1'048'576;
inline constexpr std::size_t downloadBodyLimit = 41'943'040;

namespace updateText {
inline constexpr std::string_view serverUnavailable = "сервер обновлений недоступен";
inline constexpr std::string_view serverStatus = "сервер обновлений вернул HTTP %d";
inline constexpr std::string_view badManifest = "неверный формат сведений об обновлении";
inline constexpr std::string_view missingDigest = "отсутствует контрольная сумма SHA-256";
inline constexpr std::string_view badURL = "некорректный адрес обновления";
inline constexpr std::string_view notHTTPS = "обновление разрешено только по HTTPS";
inline constexpr std::string_view userInfo = "недопустимые учётные данные в адресе";
inline constexpr std::string_view wrongHost = "недопустимый сервер обновления";
inline constexpr std::string_view badDigest = "некорректная контрольная сумма SHA-256";
inline constexpr std::string_view downloadFailed = "не удалось скачать обновление";
inline constexpr std::string_view downloadStatus = "сервер вернул HTTP %d при скачивании";
inline constexpr std::string_view readFailed = "ошибка чтения файла обновления";
inline constexpr std::string_view digestMismatch = "контрольная сумма SHA-256 не совпала";
inline constexpr std::string_view notExe = "файл обновления не является Windows EXE";
inline constexpr std::string_view badPEHeader = "повреждённый заголовок PE";
inline constexpr std::string_view noPESignature = "отсутствует сигнатура PE";
inline constexpr std::string_view wrongMachine = "неверная архитектура EXE: 0x%x";
inline constexpr std::string_view notPE32Plus = "поддерживаются только 64-битные сборки PE32+";
inline constexpr std::string_view notGUI = "файл обновления должен быть оконным приложением Windows GUI";
// Only in builds that pin a release key.
inline constexpr std::string_view missingSignature = "отсутствует подпись обновления";
inline constexpr std::string_view badSignature = "некорректная подпись обновления";
inline constexpr std::string_view signatureMismatch = "подпись обновления не прошла проверку";
}  // namespace updateText

// The manifest. Absent keys (and null values) leave their fields empty.
struct remoteVersionPayload {
  std::string WindowsVersion;
  std::string WindowsNotes;
  std::string WinAmd64;
  std::string WinArm64;
  std::map<std::string, std::string, std::less<>> WindowsSHA256;
  // "windows_signature": the release key's signature per published file name, the same
  // names as WindowsSHA256. Programs up to 1.2.0 ignore the key. A value of another
  // JSON type than an object of strings is skipped (an entry that is not a string too),
  // so a build that pins no key reads every manifest it read before.
  std::map<std::string, std::string, std::less<>> WindowsSignature;
};

// One JSON value from the first manifestBodyLimit bytes of `body`; what follows the
// value is not read. No value: not one JSON object of the listed shape, cut by the
// limit, or empty.
[[nodiscard]] std::optional<remoteVersionPayload> decodeRemoteVersionPayload(std::string_view body);

struct UpdateInfo {
  std::string Version;  // as received, not trimmed
  std::string URL;      // as received
  std::string SHA256;   // 64 characters 0-9 a-f
  std::string Notes;
  // The manifest's signature for the file, trimmed; well formed (decodeUpdateSignature)
  // whenever the check required one.
  std::string Signature = {};

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// --- the release key ---------------------------------------------------------
//
// A release is signed with an ECDSA P-256 key kept away from the update server. The
// ECDSA input hash is the executable's SHA-256 itself (the 32 bytes, not hashed again),
// so the signature is an ordinary ECDSA-with-SHA-256 signature of the file: what
// `openssl dgst -sha256 -sign KEY Zemvo.exe` makes (in DER) and BCryptVerifySignature
// checks over the digest. The manifest carries it as r || s (32 bytes each, big-endian)
// in standard base64 with padding: 88 characters.

// The public key as the curve point X || Y (32 bytes each, big-endian).
struct ReleaseKey {
  std::array<std::uint8_t, 64> point{};
  friend bool operator==(const ReleaseKey&, const ReleaseKey&) = default;
};
using UpdateSignature = std::array<std::uint8_t, 64>;  // r || s

// Standard base64 (RFC 4648 section 4) with padding, nothing else: no white space, no
// URL alphabet, no bits left over in the last character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// A manifest signature: white space around it allowed, then exactly 64 bytes in base64.
[[nodiscard]] std::optional<UpdateSignature> decodeUpdateSignature(std::string_view text);

// The body of a PEM "PUBLIC KEY" (an X.509 SubjectPublicKeyInfo in base64) of a P-256
// key with its point uncompressed, as `openssl pkey -pubout` writes it; line breaks
// allowed. Any other key or curve: no value.
[[nodiscard]] std::optional<ReleaseKey> decodeReleaseKey(std::string_view spkiBase64);

// The key this build pins (ZEMVO_UPDATE_KEY); none in development builds, which install
// updates checked by their digest alone. A pinned text that does not decode (the build
// checks its form, so only a broken build has one) gives a key no signature verifies
// against: such a build installs nothing rather than everything.
[[nodiscard]] std::optional<ReleaseKey> pinnedReleaseKey();

struct VersionTriple {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;

  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

[[nodiscard]] VersionTriple parseVersionTriple(std::string_view version);
[[nodiscard]] bool isNewerVersion(std::string_view candidate, std::string_view current);

// Where an accepted update address leads. The Windows client connects to exactly
// these parts and never parses the text again, so what was checked is what is fetched.
struct HttpsTarget {
  std::string host;  // as written (IPv6 without brackets), never percent-decoded
  std::uint16_t port = 443;
  std::string pathAndQuery;  // "/" when the path is empty; the fragment is dropped

  friend bool operator==(const HttpsTarget&, const HttpsTarget&) = default;
};

struct ParsedUpdateURL {
  std::optional<HttpsTarget> target;
  MaybeError error;
};

// The checks of validateUpdateURL against `allowedHost`, by a strict RFC 3986 parser:
// white space, control characters, backslashes and non-ASCII bytes make the text
// unparseable; a port above 65535 too.
[[nodiscard]] ParsedUpdateURL parseUpdateURL(std::string_view url, std::string_view allowedHost);
[[nodiscard]] MaybeError validateUpdateURL(std::string_view url);

[[nodiscard]] bool isValidSHA256Hex(std::string_view text) noexcept;

// Trimmed of Unicode white space and lower-cased (ASCII).
[[nodiscard]] std::string normalizeSHA256(std::string_view text);
[[nodiscard]] std::string sha256Hex(const std::array<std::uint8_t, 32>& digest);

// The update from a decoded manifest: no update and no error when the version is empty
// or not newer than `current`; else the URL is checked, then the digest, then (when
// `signatureRequired`) the signature's presence and form. Whether it verifies is known
// only once the file is downloaded.
struct CheckResult {
  std::optional<UpdateInfo> update;
  MaybeError error;
};
[[nodiscard]] CheckResult updateFromManifest(const remoteVersionPayload& manifest, std::string_view current,
                                             std::string_view arch, bool signatureRequired);
// The signature's own check for the message the user sees: none when well formed.
[[nodiscard]] MaybeError checkSignatureForm(std::string_view signature);

// "%s?t=%d" of the manifest address on updateHost.
[[nodiscard]] std::string manifestURL(std::int64_t unixSeconds);

// `version` escaped as a URL query component: unreserved characters kept, space as "+",
// every other byte as %XX.
[[nodiscard]] std::string queryEscape(std::string_view text);

// The URL with "v=<escaped version>" added to its query ("&" after an existing "?",
// else "?"), placed before a fragment so that it stays in the query.
[[nodiscard]] std::string downloadRequestURL(std::string_view url, std::string_view version);

// "Zemvo-<version>.tmp.exe" with every \ / : in the version made "_".
[[nodiscard]] std::string downloadFileName(std::string_view version);
// The download's path: always in the directory of `exe`.
[[nodiscard]] std::filesystem::path downloadPath(const std::filesystem::path& exe, std::string_view version);

// The executable header checks, in order, over the whole file's bytes.
[[nodiscard]] MaybeError validateWindowsPE(std::span<const std::uint8_t> file, std::string_view arch);

// Fills the single %d or %x of a message.
[[nodiscard]] std::string formatMessage(std::string_view pattern, long long value);

}  // namespace zemvo
