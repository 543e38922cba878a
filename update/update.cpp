/*
 * Holds the updater's decisions that need neither network nor disk. A manifest body goes through
 * decodeRemoteVersionPayload into a payload, which updateFromManifest turns into an UpdateInfo,
 * into nothing, or into an error, after checking version, address, digest and, when required, the
 * signature's form. The other functions build request addresses and the download path, decode the
 * release key and check the header of a downloaded file. Failures come back as message texts or
 * empty optionals, not as exceptions of their own.
 */
#include "update/update.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "text/text.h"

namespace zemvo {

#ifndef ZEMVO_UPDATE_HOST
#error "ZEMVO_UPDATE_HOST must be set by the build"
#endif
const std::string_view updateHost = ZEMVO_UPDATE_HOST;

#ifndef ZEMVO_UPDATE_KEY
#error "ZEMVO_UPDATE_KEY must be set by the build (empty: no pinned key)"
#endif

namespace {

constexpr std::string_view pinnedReleaseKeyText = ZEMVO_UPDATE_KEY;

using Json = nlohmann::json;

// Reads the manifest without building a document: only the listed keys of the
// top-level object are kept, every other value is skipped whatever its depth.
class ManifestReader : public nlohmann::json_sax<Json> {
 public:
  explicit ManifestReader(remoteVersionPayload& out) : out_(out) {}

  // The scalar events all go to scalar(), which decides by position. A false from a handler stops
  // the parse, and with it the whole manifest is refused.
  bool null() override { return scalar(Kind::null, nullptr); }
  bool boolean(bool) override { return scalar(Kind::other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other, nullptr); }
  bool string(string_t& value) override { return scalar(Kind::string, &value); }
  bool binary(binary_t&) override { return false; }

  // An object is accepted as the manifest itself and as the value of the two map keys, and is
  // skipped under an unknown key or inside the signatures. Where a string is due it is refused, so
  // {"win_amd64": {}} fails, and so does an object inside "windows_sha256".
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    // Inside a skipped value only the nesting is counted, so the matching end event brings the
    // reader back to the level it left.
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (depth_ == 1 && (field_ == Field::digests || field_ == Field::signatures)) {
      depth_ = 2;
      map_ = field_ == Field::digests ? &out_.WindowsSHA256 : &out_.WindowsSignature;
      return true;
    }
    if ((depth_ == 1 && field_ == Field::none) || (depth_ == 2 && field_ == Field::signatures)) {
      skipDepth_ = 1;
      return true;
    }
    return false;
  }
  bool end_object() override {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    // Closing a map takes depth_ from 2 to 1, and closing the manifest from 1 to 0, which marks it
    // as complete.
    --depth_;
    if (depth_ == 0) {
      done_ = true;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    // Signatures are read leniently: an array in place of the map, or as one of its values, is
    // skipped. An array for "windows_sha256" or for a text field ends the parse.
    if ((depth_ >= 1 && field_ == Field::signatures) || (depth_ == 1 && field_ == Field::none)) {
      skipDepth_ = 1;
      return true;
    }
    return false;  // a top-level array, or an array where a string is due
  }
  bool end_array() override {
    // No array is entered without being skipped, so skipDepth_ is at least 1 here.
    --skipDepth_;
    return true;
  }
  bool key(string_t& name) override {
    if (skipDepth_ > 0) {
      return true;
    }
    // Within a map the name becomes the key of the next entry. field_ is left alone, as it still
    // has to tell digests from signatures.
    if (depth_ == 2) {
      digestKey_ = name;
      return true;
    }
    // Names must match exactly. An unknown one sets none, by which its value, of whatever type, is
    // passed over.
    field_ = name == "windows_version"         ? Field::version
             : name == "windows_release_notes" ? Field::notes
             : name == "win_amd64"             ? Field::amd64
             : name == "win_arm64"             ? Field::arm64
             : name == "windows_sha256"        ? Field::digests
             : name == "windows_signature"     ? Field::signatures
                                               : Field::none;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  [[nodiscard]] bool done() const { return done_; }

 private:
  enum class Kind { null, string, other };
  enum class Field { none, version, notes, amd64, arm64, digests, signatures };

  bool scalar(Kind kind, string_t* value) {
    if (skipDepth_ > 0) {
      return true;
    }
    if (depth_ == 0) {
      return false;  // the manifest is an object
    }
    if (depth_ == 2) {
      if (kind == Kind::other) {
        return field_ == Field::signatures;  // skipped there, malformed among the digests
      }
      // A null is stored as an empty string, which later counts as a missing digest or signature.
      // A repeated key takes the last value.
      map_->insert_or_assign(digestKey_, kind == Kind::string ? *value : std::string());
      return true;
    }
    // A null text field keeps what it had, the empty string unless the key came before.
    if (field_ == Field::none || field_ == Field::signatures || kind == Kind::null) {
      return true;
    }
    // A known text field must hold a string and "windows_sha256" an object, so a number in the
    // first or a string in the second rejects the manifest.
    if (kind != Kind::string || field_ == Field::digests) {
      return false;
    }
    std::string& target = field_ == Field::version ? out_.WindowsVersion
                          : field_ == Field::notes ? out_.WindowsNotes
                          : field_ == Field::amd64 ? out_.WinAmd64
                                                   : out_.WinArm64;
    // The SAX interface hands the string over for the handler to keep, so it may be moved from.
    target = std::move(*value);
    return true;
  }

  remoteVersionPayload& out_;
  int depth_ = 0;      // 1 inside the manifest object, 2 inside "windows_sha256" or "windows_signature"
  int skipDepth_ = 0;  // nesting inside a value that is not read
  Field field_ = Field::none;
  // Points into out_; set when a map opens and used only while depth_ is 2.
  std::map<std::string, std::string, std::less<>>* map_ = nullptr;  // the object at depth 2
  std::string digestKey_;
  bool done_ = false;
};



// Changes only 'A' to 'Z', so the result does not depend on the locale and UTF-8 bytes pass
// through as they are.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// A decimal integer with an optional sign that fits 64 bits, as a version part must be.
std::optional<std::int64_t> parseInt64(std::string_view part) {
  // from_chars accepts a minus but no plus, so the plus is taken off by hand. "+-5" must then be
  // refused here, or it would read as -5.
  if (!part.empty() && part.front() == '+') {
    part.remove_prefix(1);
    if (!part.empty() && part.front() == '-') {
      return std::nullopt;
    }
  }
  if (part.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part has to be consumed: "3rc" stops at the r and gives no value, and neither does a
  // number beyond 64 bits.
  if (error != std::errc() || end != part.data() + part.size()) {
    return std::nullopt;
  }
  return value;
}

// Goes from the highest byte down: the bytes 64 86 give 0x86 first and then 0x8664. The caller
// must have checked that offset + width lies within the span, and width may be at most 4.
std::uint32_t readLE(std::span<const std::uint8_t> bytes, std::size_t offset, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
  }
  return value;
}

}  // namespace

std::optional<remoteVersionPayload> decodeRemoteVersionPayload(std::string_view body) {
  // The cut comes before the parse, so a longer body still succeeds when its object closes within
  // the limit and fails as unfinished JSON when it does not.
  body = body.substr(0, std::min(body.size(), manifestBodyLimit));
  remoteVersionPayload payload;
  ManifestReader reader(payload);
  // Not strict: one value is read and what follows it is ignored.
  const bool ok =
      Json::sax_parse(body.begin(), body.end(), &reader, nlohmann::json::input_format_t::json, false);
  // A parse that stopped midway may have filled part of the payload, so it is handed out only once
  // the closing brace has been seen.
  if (!ok || !reader.done()) {
    return std::nullopt;
  }
  return payload;
}

// Drops surrounding white space, one leading v and everything from the first '-', then reads up to
// three parts: "v1.4-rc1" gives 1, 4, 0. A part that is not a number counts as 0, so "1.x.3" gives
// 1, 0, 3, and text without numbers gives three zeros. A fourth part is ignored.
VersionTriple parseVersionTriple(std::string_view version) {
  std::string text = zemvo::text::trimWhiteSpace(version);
  std::string_view rest = text;
  if (!rest.empty() && asciiLower(rest.front()) == 'v') {
    rest.remove_prefix(1);
  }
  rest = rest.substr(0, rest.find('-'));
  std::int64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const std::optional<std::int64_t> value = parseInt64(rest.substr(0, dot));
    parts[i] = value && *value >= 0 ? *value : 0;
    if (dot == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

// A suffix plays no part: "1.2.0-beta" and "1.2.0" give the same triple, so neither is newer than
// the other.
bool isNewerVersion(std::string_view candidate, std::string_view current) {
  return parseVersionTriple(candidate) > parseVersionTriple(current);
}

// The order of the checks decides which message is returned: malformed text first, then scheme,
// user info and host. A target comes back only after all of them; its path is "/" when the URL has
// none, and a fragment is left out, as it is not part of a request.
ParsedUpdateURL parseUpdateURL(std::string_view url, std::string_view allowedHost) {
  const boost::core::string_view text(url.data(), url.size());
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    // A reference without a scheme (the empty text too) is a URL, just not an HTTPS one.
    const bool relative = boost::urls::parse_relative_ref(text).has_value();
    return {std::nullopt, std::string(relative ? updateText::notHTTPS : updateText::badURL)};
  }
  const boost::urls::url_view& u = *parsed;
  // Boost.URL 1.81 lets a path follow the authority without a "/" ("https://h:443evil/",
  // "https://h:-1/", boostorg/url#636); RFC 3986 does not, and another parser would read
  // another host or port.
  if (u.has_authority() && !u.encoded_path().empty() && u.encoded_path().front() != '/') {
    return {std::nullopt, std::string(updateText::badURL)};
  }
  // The parser keeps only the low 16 bits of a longer port; its digits are checked here.
  std::uint16_t port = 443;
  if (u.has_port() && !u.port().empty()) {
    const std::string_view digits(u.port().data(), u.port().size());
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) {
      return {std::nullopt, std::string(updateText::badURL)};
    }
    port = static_cast<std::uint16_t>(value);
  }
  if (!equalsIgnoringASCIICase(std::string_view(u.scheme().data(), u.scheme().size()), "https")) {
    return {std::nullopt, std::string(updateText::notHTTPS)};
  }
  if (u.has_userinfo()) {
    return {std::nullopt, std::string(updateText::userInfo)};
  }
  // The host as written: a percent-encoded name is another name, never decoded to match.
  const auto address = u.encoded_host_address();
  const std::string_view host(address.data(), address.size());
  // The whole name has to match apart from ASCII case, so a subdomain of the allowed host or a
  // longer name ending in it is a wrong host.
  if (!u.has_authority() || !equalsIgnoringASCIICase(host, allowedHost)) {
    return {std::nullopt, std::string(updateText::wrongHost)};
  }
  HttpsTarget target;
  target.host = std::string(host);
  target.port = port;
  target.pathAndQuery = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) {
    target.pathAndQuery += '?';
    target.pathAndQuery += std::string_view(u.encoded_query().data(), u.encoded_query().size());
  }
  return {std::move(target), std::nullopt};
}

MaybeError validateUpdateURL(std::string_view url) {
  return parseUpdateURL(url, updateHost).error;
}

bool isValidSHA256Hex(std::string_view text) noexcept {
  if (text.size() != 64) {
    return false;
  }
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) {
      return false;
    }
  }
  return true;
}

// The result has no outer white space and is in lower case, the form sha256Hex writes, so the two
// can be compared as plain text.
std::string normalizeSHA256(std::string_view text) {
  std::string result = zemvo::text::trimWhiteSpace(text);
  for (char& c : result) {
    c = asciiLower(c);
  }
  return result;
}

std::string sha256Hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

// Gathers 6 bits per character and emits a byte as soon as 8 are there: "TWE=" has the values 19,
// 22 and 4, which give 0x4D and 0x61 with two zero bits left. White space is not accepted, so
// callers strip it first. Empty text gives an empty vector, not a failure.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') {
      return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
      return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
      return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : digits) {
    const int v = value(c);
    if (v < 0) {
      return std::nullopt;  // also a third "=" or one inside the text
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
      // Keeps only the bits not yet emitted, at most 4, so bits never holds more than 12 and the
      // check after the loop sees just the remainder.
      bits &= (1U << count) - 1;
    }
  }
  // One "=" leaves 2 bits over, two leave 4; they must be zero so that one byte string
  // has one text.
  if (bits != 0) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<UpdateSignature> decodeUpdateSignature(std::string_view text) {
  const std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(zemvo::text::trimWhiteSpace(text));
  // The exact length is required before the copy below, which writes every decoded byte into an
  // array of fixed size.
  if (!bytes || bytes->size() != UpdateSignature().size()) {
    return std::nullopt;
  }
  UpdateSignature signature;
  std::copy(bytes->begin(), bytes->end(), signature.begin());
  return signature;
}

std::optional<ReleaseKey> decodeReleaseKey(std::string_view spkiBase64) {
  std::string joined;
  // Line breaks are removed because decodeBase64 refuses them; a key wrapped over several lines
  // decodes like one on a single line.
  for (char c : spkiBase64) {
    if (c != '\n' && c != '\r') {
      joined += c;
    }
  }
  const std::optional<std::vector<std::uint8_t>> der = decodeBase64(joined);
  // SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 0, 04 X Y } }: with the
  // algorithm fixed, every byte before the point is fixed too.
  static constexpr std::uint8_t prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                            0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                            0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  ReleaseKey key;
  // The length is compared first, so std::equal cannot read past the end of a short der and the
  // copy fills the point exactly.
  if (!der || der->size() != sizeof prefix + key.point.size() ||
      !std::equal(std::begin(prefix), std::end(prefix), der->begin())) {
    return std::nullopt;
  }
  std::copy(der->begin() + sizeof prefix, der->end(), key.point.begin());
  return key;
}

// No value means that the build set no key. A key text that cannot be decoded gives a default
// ReleaseKey instead, so a key that was set but is unreadable still counts as present.
std::optional<ReleaseKey> pinnedReleaseKey() {
  if (pinnedReleaseKeyText.empty()) {
    return std::nullopt;
  }
  return decodeReleaseKey(pinnedReleaseKeyText).value_or(ReleaseKey{});
}

// Trims before testing for emptiness, so a field of spaces is reported as missing and not as
// malformed. This covers the encoding and length only; the signature is not compared with a key or
// a file here.
MaybeError checkSignatureForm(std::string_view signature) {
  if (zemvo::text::trimWhiteSpace(signature).empty()) {
    return std::string(updateText::missingSignature);
  }
  if (!decodeUpdateSignature(signature)) {
    return std::string(updateText::badSignature);
  }
  return std::nullopt;
}

// A result with neither update nor error means that nothing newer is offered. The version is
// tested first, so a faulty address or digest is reported only for a version that would be
// installed. Each arch other than "arm64" is handled as amd64.
CheckResult updateFromManifest(const remoteVersionPayload& manifest, std::string_view current,
                               std::string_view arch, bool signatureRequired) {
  if (manifest.WindowsVersion.empty() || !isNewerVersion(manifest.WindowsVersion, current)) {
    return {};
  }
  const bool arm = arch == "arm64";
  const std::string& url = arm ? manifest.WinArm64 : manifest.WinAmd64;
  const std::string_view digestKey = arm ? "Zemvo-Windows-arm64.exe" : "Zemvo-Windows-amd64.exe";
  if (MaybeError error = validateUpdateURL(url)) {
    return {std::nullopt, std::move(error)};
  }
  const auto digest = manifest.WindowsSHA256.find(digestKey);
  // A missing entry becomes empty text, which fails the 64-digit test and so gives the same error
  // as a malformed digest.
  std::string sha =
      normalizeSHA256(digest == manifest.WindowsSHA256.end() ? std::string_view() : digest->second);
  if (!isValidSHA256Hex(sha)) {
    return {std::nullopt, std::string(updateText::missingDigest)};
  }
  const auto signature = manifest.WindowsSignature.find(digestKey);
  std::string signatureText =
      zemvo::text::trimWhiteSpace(signature == manifest.WindowsSignature.end() ? std::string_view() : signature->second);
  // Without the requirement the text is passed on as it is, possibly empty or malformed, so the
  // receiver cannot assume that it decodes.
  if (signatureRequired) {
    if (MaybeError error = checkSignatureForm(signatureText)) {
      return {std::nullopt, std::move(error)};
    }
  }
  return {UpdateInfo{manifest.WindowsVersion, url, std::move(sha), manifest.WindowsNotes,
                     std::move(signatureText)},
          std::nullopt};
}

// The time in the query changes the address from second to second, so a cache that goes by address
// does not answer with an older manifest.
std::string manifestURL(std::int64_t unixSeconds) {
  return "https://" + std::string(updateHost) + std::string(manifestPath) +
         "?t=" + std::to_string(unixSeconds);
}

// Works byte by byte, so a character of two UTF-8 bytes gives two escapes: C3 A9 becomes "%C3%A9".
// A space becomes '+', which is the form for query values and not for paths.
std::string queryEscape(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // The byte has to be unsigned: with a signed char, one above 0x7F would give a negative index
    // after the shift.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::string downloadRequestURL(std::string_view url, std::string_view version) {
  const std::size_t hash = url.find('#');
  const std::string_view beforeFragment = url.substr(0, hash);
  std::string result(beforeFragment);
  result += beforeFragment.find('?') == std::string_view::npos ? '?' : '&';
  result += "v=";
  result += queryEscape(version);
  if (hash != std::string_view::npos) {
    result += url.substr(hash);
  }
  return result;
}

std::string downloadFileName(std::string_view version) {
  std::string name = "Zemvo-";
  for (char c : version) {
    // A slash, backslash or colon would turn the name into a path or a drive; version "1/2" gives
    // "Zemvo-1_2.tmp.exe".
    name += c == '\\' || c == '/' || c == ':' ? '_' : c;
  }
  name += ".tmp.exe";
  return name;
}

std::filesystem::path downloadPath(const std::filesystem::path& exe, std::string_view version) {
  const std::string name = downloadFileName(version);
  // Going through char8_t marks the bytes as UTF-8, so the conversion does not depend on a narrow
  // encoding.
  return exe.parent_path() / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Each size check makes the reads after it valid: 256 bytes cover the offset at 0x3C, and pe + 120
// covers the signature and the fields up to pe + 93. The checks must therefore stay in this order.
MaybeError validateWindowsPE(std::span<const std::uint8_t> file, std::string_view arch) {
  if (file.size() < 256 || file[0] != 'M' || file[1] != 'Z') {
    return std::string(updateText::notExe);
  }
  // Held in 64 bits so that pe + 120 cannot wrap around for an offset near the 32-bit maximum and
  // pass the size check.
  const std::uint64_t pe = readLE(file, 0x3C, 4);
  if (file.size() < pe + 120) {
    return std::string(updateText::badPEHeader);
  }
  if (file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0) {
    return std::string(updateText::noPESignature);
  }
  const std::uint32_t machine = readLE(file, pe + 4, 2);
  const std::uint32_t wanted = arch == "arm64" ? 0xAA64 : 0x8664;
  if (machine != wanted) {
    return formatMessage(updateText::wrongMachine, machine);
  }
  if (readLE(file, pe + 24, 2) != 0x20B) {
    return std::string(updateText::notPE32Plus);
  }
  if (readLE(file, pe + 92, 2) != 2) {
    return std::string(updateText::notGUI);
  }
  // A library (or an object not marked executable) would be swapped in and then fail
  // to start, leaving no working program at the next start.
  const std::uint32_t characteristics = readLE(file, pe + 22, 2);
  constexpr std::uint32_t executableImage = 0x0002;
  constexpr std::uint32_t dll = 0x2000;
  if ((characteristics & executableImage) == 0 || (characteristics & dll) != 0) {
    return std::string(updateText::notExe);
  }
  return std::nullopt;
}

// Replaces the first '%' and the one letter after it: 'x' prints in hexadecimal, any other letter
// in decimal, so "0x%x" with 332 gives "0x14c". A pattern without '%', or with it as the last
// character, is returned unchanged, and a second '%' stays as text.
std::string formatMessage(std::string_view pattern, long long value) {
  const std::size_t at = pattern.find('%');
  if (at == std::string_view::npos || at + 1 >= pattern.size()) {
    return std::string(pattern);
  }
  char buffer[32];
  const int base = pattern[at + 1] == 'x' ? 16 : 10;
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  std::string result(pattern.substr(0, at));
  // to_chars writes no terminator, so its end pointer bounds the text; on an error nothing is
  // inserted.
  result.append(buffer, error == std::errc() ? end : buffer);
  result += pattern.substr(at + 2);
  return result;
}

}  // namespace zemvo
