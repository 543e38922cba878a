#include "update/update.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/pe_image_test.h"

namespace zemvo {
namespace {

// --- manifest -------------------------------------------------------------

TEST(ManifestTest, DecodesListedKeysAndIgnoresOthers) {
  const auto m = decodeRemoteVersionPayload(R"({
    "windows_version": "1.3.0", "windows_release_notes": "a\nb",
    "win_amd64": "https://h/a.exe", "win_arm64": "https://h/b.exe",
    "windows_sha256": {"Zemvo-Windows-amd64.exe": " AB ", "other": "x"},
    "extra": {"deep": [1, 2.5, true, null, {"x": []}]}, "mac_version": "9"
  })");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->WindowsVersion, "1.3.0");
  EXPECT_EQ(m->WindowsNotes, "a\nb");
  EXPECT_EQ(m->WinAmd64, "https://h/a.exe");
  EXPECT_EQ(m->WinArm64, "https://h/b.exe");
  EXPECT_EQ(m->WindowsSHA256.at("Zemvo-Windows-amd64.exe"), " AB ");
  EXPECT_EQ(m->WindowsSHA256.size(), 2u);
}

TEST(ManifestTest, Shapes) {
  struct Case {
    std::string body;
    bool ok;
  };
  const std::string big(manifestBodyLimit, ' ');
  const Case cases[] = {
      {"{}", true},
      {R"({"windows_version": null, "win_arm64": null, "windows_sha256": null})", true},  // null as absent
      {R"({"windows_version":"1"} trailing text after the value)", true},                 // one value is read
      {"{\"windows_version\":\"1.3.0\"}" + big, true},  // the value ends inside the limit
      {"", false},
      {"   ", false},
      {"null", false},
      {"[]", false},
      {R"("1.3.0")", false},
      {"42", false},
      {R"({"windows_version": 130})", false},
      {R"({"windows_version": ["1.3.0"]})", false},
      {R"({"windows_version": {"v": "1.3.0"}})", false},
      {R"({"win_amd64": true})", false},
      {R"({"windows_sha256": "abc"})", false},
      {R"({"windows_sha256": ["abc"]})", false},
      {R"({"windows_sha256": {"Zemvo-Windows-amd64.exe": 5}})", false},
      {R"({"windows_sha256": {"Zemvo-Windows-amd64.exe": {"x": "y"}}})", false},
      {R"({"windows_version": "1.3.0")", false},  // cut
      {R"({"windows_version": "1.3.0",})", false},
      {"{\"windows_version\": \"\xff\"}", false},  // not UTF-8
      {"{\"x\":\"" + big + "\"}", false},          // over the limit
      {std::string(manifestBodyLimit + 10, '['), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeRemoteVersionPayload(c.body).has_value(), c.ok) << c.body.substr(0, 80);
  }
}

// The signatures are read where they are well formed and skipped where not, so that a
// build pinning no key reads every manifest it read before the field existed.
TEST(ManifestTest, SignatureField) {
  using Map = std::map<std::string, std::string, std::less<>>;
  struct Case {
    std::string field;  // the JSON after "windows_signature": ; empty: no such key
    Map want;
  };
  const Case cases[] = {
      {"", {}},
      {R"({"Zemvo-Windows-amd64.exe": " c2ln ", "Zemvo-Windows-arm64.exe": ""})",
       {{"Zemvo-Windows-amd64.exe", " c2ln "}, {"Zemvo-Windows-arm64.exe", ""}}},
      {R"({"Zemvo-Windows-amd64.exe": null})", {{"Zemvo-Windows-amd64.exe", ""}}},
      {"null", {}},
      {R"("c2ln")", {}},
      {"42", {}},
      {R"(["c2ln", {"a": "b"}])", {}},
      {R"({"Zemvo-Windows-amd64.exe": 5, "a": true, "b": "x"})", {{"b", "x"}}},
      {R"({"Zemvo-Windows-amd64.exe": {"x": ["y", {}]}, "b": ["c"], "c": "d"})", {{"c", "d"}}},
  };
  for (const Case& c : cases) {
    const std::string body = R"({"windows_version": "1.3.0", )" +
                             (c.field.empty() ? "" : R"("windows_signature": )" + c.field + ", ") +
                             R"("windows_sha256": {"Zemvo-Windows-amd64.exe": "ab"}})";
    const auto m = decodeRemoteVersionPayload(body);
    ASSERT_TRUE(m) << body;
    EXPECT_EQ(m->WindowsSignature, c.want) << body;
    EXPECT_EQ(m->WindowsVersion, "1.3.0") << body;
    EXPECT_EQ(m->WindowsSHA256.at("Zemvo-Windows-amd64.exe"), "ab") << body;
  }
}

TEST(ManifestTest, DeepNestingInIgnoredKeyIsReadWithoutRecursion) {
  const std::string deep =
      R"({"x":)" + std::string(400'000, '[') + std::string(400'000, ']') + R"(,"windows_version":"2.0.0"})";
  const auto m = decodeRemoteVersionPayload(deep);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->WindowsVersion, "2.0.0");
}

// --- versions -------------------------------------------------------------

TEST(VersionTest, ParseVersionTriple) {
  struct Case {
    std::string text;
    VersionTriple want;
  };
  const Case cases[] = {
      {"1.2.0", {1, 2, 0}},
      {"1.2", {1, 2, 0}},
      {"1.2.0.7", {1, 2, 0}},
      {"1.2.0.1", {1, 2, 0}},
      {"v1.2.0-rc1", {1, 2, 0}},
      {"V1.3.0", {1, 3, 0}},
      {"  v1.3.0\n", {1, 3, 0}},
      {"\u00a01.3.0\u3000", {1, 3, 0}},  // Unicode white space
      {"01.2.3", {1, 2, 3}},
      {"+1.+2.3", {1, 2, 3}},
      {"1.x.5", {1, 0, 5}},
      {"-1.2.3", {0, 0, 0}},  // cut at "-": the first part is empty
      {"1.-2.3", {1, 0, 0}},
      {"1.2.-0", {1, 2, 0}},
      {"9223372036854775807.0.1", {9223372036854775807, 0, 1}},
      {"9223372036854775808.0.1", {0, 0, 1}},  // beyond 64 bits
      {"99999999999999999999999.1.1", {0, 1, 1}},
      {"1 .2.3", {0, 2, 3}},
      {"1.2.3 beta", {1, 2, 0}},
      {"vv1.2.3", {0, 2, 3}},
      {"", {0, 0, 0}},
      {"v", {0, 0, 0}},
      {"...", {0, 0, 0}},
      {"1..3", {1, 0, 3}},
      {"+-1.2.3", {0, 0, 0}},
      {"0x10.1.1", {0, 1, 1}},
  };
  for (const Case& c : cases) {
    const VersionTriple got = parseVersionTriple(c.text);
    EXPECT_EQ(got, c.want) << '"' << c.text << "\" gave " << got.major << '.' << got.minor << '.'
                           << got.patch;
  }
}

TEST(VersionTest, IsNewerVersion) {
  struct Case {
    std::string candidate;
    std::string current;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.0", "1.2.0", false},
      {"1.2", "1.2.0", false},
      {"1.2.0.7", "1.2.0", false},
      {"v1.2.0-rc1", "1.2.0", false},
      {"1.10.0", "1.9.9", true},
      {"v1.3.0-beta", "1.2.0", true},
      {"1.x.5", "1.2.0", false},
      {"1.2.1", "1.2.0", true},
      {"2.0.0", "1.99.99", true},
      {"1.1.99", "1.2.0", false},
      {"-5.0.0", "1.2.0", false},
      {"9223372036854775808.0.0", "1.2.0", false},
      {"9223372036854775807.0.0", "1.2.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

// --- addresses ------------------------------------------------------------

TEST(UpdateURLTest, AttackTable) {
  const std::string host = "zemvo.example";
  struct Case {
    std::string url;
    std::string_view error;  // empty: accepted
  };
  using namespace updateText;
  const Case cases[] = {
      {"https://zemvo.example/zemvo/Zemvo.exe", ""},
      {"HTTPS://ZEMVO.EXAMPLE:8443/zemvo/Zemvo.exe", ""},
      {"https://zemvo.example:443", ""},
      {"https://zemvo.example/a?b=c#frag", ""},
      {"https://zemvo.example:/x", ""},
      {"http://zemvo.example/x", notHTTPS},
      {"ftp://zemvo.example/x", notHTTPS},
      {"file:///C:/Zemvo.exe", notHTTPS},
      {"httpss://zemvo.example/x", notHTTPS},
      {"https://user@zemvo.example/x", userInfo},
      {"https://user:pass@zemvo.example/x", userInfo},
      {"https://:pass@zemvo.example/x", userInfo},
      {"https://@zemvo.example/x", userInfo},
      {"https://zemvo.example@evil.com/", userInfo},
      {"https://zemvo.example:443@evil.com/", userInfo},
      {"https://evil.com/zemvo.example", wrongHost},
      {"https://evil.com?zemvo.example", wrongHost},
      {"https://evil.com#@zemvo.example", wrongHost},
      {"https://zemvo.example.evil.com/", wrongHost},
      {"https://evilzemvo.example/", wrongHost},
      {"https://zemvo.example./", wrongHost},
      {"https://zemvo%2Eexample/", wrongHost},  // percent-encoded host is never decoded to match
      {"https://%7Aemvo.example/", wrongHost},
      {"https://xn--zemvo-example/", wrongHost},
      {"https://127.0.0.1/", wrongHost},
      {"https://[::1]/", wrongHost},
      {"https:zemvo.example/x", wrongHost},  // no authority
      {"https:///zemvo.example/x", wrongHost},
      {"https://zemvo.example:99999/x", badURL},  // would wrap to port 34463
      {"https://zemvo.example:65536/x", badURL},
      {"https://zemvo.example:-1/x", badURL},
      {"https://zemvo.example:443:443/x", badURL},
      {"https://zemvo.example\\@evil.com/", badURL},
      {"https://evil.com\\zemvo.example/", badURL},
      {"https:\\\\zemvo.example/", badURL},
      {"https://zemvo.example/a b", badURL},
      {" https://zemvo.example/", badURL},
      {"https://zemvo.example/\t", badURL},
      {std::string("https://zemvo.example/\0x", 23), badURL},
      {"https://zemvo.example\r\n.evil.com/", badURL},
      {"https://zemvо.example/", badURL},  // Cyrillic «о»: not ASCII
      {"https://zemvo.example/%zz", badURL},
      {"https://[zemvo.example]/", badURL},
      {"https://zemvo.example/#a#b", badURL},
      {"https://zemvo.example:443evil.com/", badURL},
      {"https://zemvo.example:8443:/x", badURL},
      {"https://zemvo.example:99a/x", badURL},
      {"https://zemvo.example:x@evil.com/", userInfo},
      {"https://zemvo.example:@evil.com", userInfo},
      {"zemvo.example/x", notHTTPS},  // no scheme
      {"//zemvo.example/x", notHTTPS},
      {"", notHTTPS},
      {"://zemvo.example/", badURL},
      {"https://", wrongHost},
  };
  for (const Case& c : cases) {
    const ParsedUpdateURL got = parseUpdateURL(c.url, host);
    EXPECT_EQ(got.error.value_or(""), c.error) << c.url;
    EXPECT_EQ(got.target.has_value(), c.error.empty()) << c.url;
  }
}

TEST(UpdateURLTest, IPv6HostComparedWithoutBrackets) {
  EXPECT_FALSE(parseUpdateURL("https://[::1]:8443/x", "::1").error);
  EXPECT_EQ(parseUpdateURL("https://[::1]:8443/x", "[::1]").error, std::string(updateText::wrongHost));
}

TEST(UpdateURLTest, TargetIsWhatWasChecked) {
  struct Case {
    std::string url;
    HttpsTarget want;
  };
  const Case cases[] = {
      {"https://zemvo.example", {"zemvo.example", 443, "/"}},
      {"https://Zemvo.Example:8443/a/b.exe?x=1&v=2#frag", {"Zemvo.Example", 8443, "/a/b.exe?x=1&v=2"}},
      {"https://zemvo.example:/a%20b", {"zemvo.example", 443, "/a%20b"}},
      {"https://zemvo.example?q", {"zemvo.example", 443, "/?q"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseUpdateURL(c.url, "zemvo.example").target, c.want) << c.url;
  }
}

TEST(UpdateURLTest, ValidateUsesTheBuildHost) {
  const std::string host(updateHost);
  std::string upper = host;
  for (char& ch : upper) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  EXPECT_FALSE(validateUpdateURL("https://" + host + "/zemvo/Zemvo.exe"));
  EXPECT_FALSE(validateUpdateURL("https://" + upper + ":8443/zemvo/Zemvo.exe"));
  EXPECT_EQ(validateUpdateURL("http://" + host + "/x"), std::string(updateText::notHTTPS));
  EXPECT_EQ(validateUpdateURL("https://" + host + "@evil.invalid/"), std::string(updateText::userInfo));
  EXPECT_EQ(validateUpdateURL("https://evil.invalid/"), std::string(updateText::wrongHost));
  EXPECT_EQ(validateUpdateURL("https://" + host + ".evil.invalid/"), std::string(updateText::wrongHost));
}

// --- digests --------------------------------------------------------------

TEST(DigestTest, IsValidSHA256Hex) {
  const std::string ok(64, 'a');
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {ok, true},
      {std::string(32, 'A') + std::string(32, 'f'), true},
      {"0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123", true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {"", false},
      {std::string(63, 'a') + "g", false},
      {std::string(63, 'a') + " ", false},
      {" " + std::string(63, 'a'), false},
      {std::string(62, 'a') + "\xd0\xb0", false},  // Cyrillic «а», 2 bytes
      {std::string(63, 'a') + '\0', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidSHA256Hex(c.text), c.valid) << c.text;
  }
}

TEST(DigestTest, NormalizeTrimsAndLowerCases) {
  EXPECT_EQ(normalizeSHA256(" \t" + std::string(64, 'F') + "\r\n"), std::string(64, 'f'));
  EXPECT_EQ(normalizeSHA256("\u00a0AB\u2003"), "ab");
}

TEST(DigestTest, Sha256Hex) {
  std::array<std::uint8_t, 32> digest{};
  digest[0] = 0xAB;
  digest[31] = 0x0F;
  EXPECT_EQ(sha256Hex(digest), "ab" + std::string(60, '0') + "0f");
}

// --- from manifest to update ----------------------------------------------

remoteVersionPayload manifestFor(std::string version, std::string url, std::string digest) {
  remoteVersionPayload m;
  m.WindowsVersion = std::move(version);
  m.WindowsNotes = "notes";
  m.WinAmd64 = std::move(url);
  m.WinArm64 = "https://" + std::string(updateHost) + "/arm.exe";
  m.WindowsSHA256["Zemvo-Windows-amd64.exe"] = std::move(digest);
  m.WindowsSHA256["Zemvo-Windows-arm64.exe"] = std::string(64, 'b');
  return m;
}

TEST(UpdateFromManifestTest, Table) {
  const std::string good = "https://" + std::string(updateHost) + "/zemvo/Zemvo.exe";
  const std::string digest(64, 'a');
  using namespace updateText;
  struct Case {
    remoteVersionPayload manifest;
    std::string_view error;
    bool update;
  };
  const Case cases[] = {
      {manifestFor("1.3.0", good, digest), "", true},
      {manifestFor(" 1.3.0 ", good, "  " + std::string(64, 'A') + "\n"), "", true},
      {manifestFor("1.2.0", good, digest), "", false},
      {manifestFor("1.2.0", "http://x", ""), "", false},  // not newer: nothing else is looked at
      {manifestFor("", good, digest), "", false},
      {manifestFor("1.3.0", "http://" + std::string(updateHost) + "/x", digest), notHTTPS, false},
      {manifestFor("1.3.0", "", digest), notHTTPS, false},                     // absent URL
      {manifestFor("1.3.0", "https://evil.invalid/x", ""), wrongHost, false},  // URL before digest
      {manifestFor("1.3.0", good, std::string(63, 'a')), missingDigest, false},
      {manifestFor("1.3.0", good, std::string(63, 'a') + "z"), missingDigest, false},
      {manifestFor("1.3.0", good, ""), missingDigest, false},
  };
  for (const Case& c : cases) {
    const CheckResult got = updateFromManifest(c.manifest, "1.2.0", "amd64", false);
    EXPECT_EQ(got.error.value_or(""), c.error) << c.manifest.WindowsVersion << ' ' << c.manifest.WinAmd64;
    EXPECT_EQ(got.update.has_value(), c.update) << c.manifest.WindowsVersion << ' ' << c.manifest.WinAmd64;
  }
}

TEST(UpdateFromManifestTest, KeepsVersionAndURLAsReceived) {
  const std::string url = "https://" + std::string(updateHost) + "/Z.exe?channel=stable";
  const CheckResult got =
      updateFromManifest(manifestFor(" v1.3.0 ", url, " " + std::string(64, 'C')), "1.2.0", "amd64", false);
  ASSERT_TRUE(got.update);
  EXPECT_EQ(*got.update, (UpdateInfo{" v1.3.0 ", url, std::string(64, 'c'), "notes"}));
}

TEST(UpdateFromManifestTest, Arm64TakesItsOwnURLAndDigest) {
  remoteVersionPayload m = manifestFor("1.3.0", "http://not-checked", "");
  const CheckResult got = updateFromManifest(m, "1.2.0", "arm64", false);
  ASSERT_TRUE(got.update) << got.error.value_or("");
  EXPECT_EQ(got.update->URL, m.WinArm64);
  EXPECT_EQ(got.update->SHA256, std::string(64, 'b'));
  EXPECT_EQ(updateFromManifest(m, "1.2.0", "x86", false).error, std::string(updateText::notHTTPS));
}

// --- signatures -----------------------------------------------------------

// 64 bytes 0, 1, ..., 63 as the manifest carries them.
const std::string signature64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==";

TEST(SignatureTest, Base64IsStrict) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TWFu", "Man"},
      {"+/+/", "\xfb\xff\xbf"},
      {"TQ", std::nullopt},    // padding left out
      {"TR==", std::nullopt},  // bits left over: another text of "M"
      {"TWF=", std::nullopt},  // the same with one "="
      {"T===", std::nullopt},
      {"====", std::nullopt},
      {"TW=u", std::nullopt},   // "=" inside
      {"TWF u", std::nullopt},  // white space inside
      {"-_-_", std::nullopt},   // the URL alphabet
      {"TWFu\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = decodeBase64(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
    }
  }
}

TEST(SignatureTest, FormsOfTheField) {
  using namespace updateText;
  struct Case {
    std::string name;
    std::string text;
    std::string_view error;  // empty: well formed
  };
  const Case cases[] = {
      {"base64 of 64 bytes", signature64, ""},
      {"white space around", " \n" + signature64 + "\t ", ""},
      {"missing", "", missingSignature},
      {"white space only", "  \n", missingSignature},
      {"not base64", std::string(87, '*') + "=", badSignature},
      {"hexadecimal", std::string(128, 'a'), badSignature},  // 96 bytes as base64
      {"cut by one character", signature64.substr(1), badSignature},
      {"cut to 63 bytes", signature64.substr(0, 84), badSignature},
      {"65 bytes", signature64.substr(0, 84) + "QEE=", badSignature},
      {"DER, 69 bytes",
       "MEMCHwECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8CICAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/",
       badSignature},
      {"URL alphabet",
       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-Pw==",
       badSignature},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkSignatureForm(c.text).value_or(""), c.error) << c.name;
    EXPECT_EQ(decodeUpdateSignature(c.text).has_value(), c.error.empty()) << c.name;
  }
  const auto decoded = decodeUpdateSignature(signature64);
  ASSERT_TRUE(decoded);
  for (std::size_t i = 0; i < decoded->size(); ++i) {
    EXPECT_EQ((*decoded)[i], i);
  }
}

TEST(SignatureTest, ReleaseKeyIsAnUncompressedP256Point) {
  // `openssl pkey -pubout` of a P-256 key, as its PEM lines.
  const std::string pem =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEI3IjLsAqIoMAzSAusIIEkrcO3KrC\n"
      "gKQZ2IR6JXwYYcdxi00aOLDfAo/4/OvFQjZ+tPvPyyKs3aSoQX28F/dcug==\n";
  const auto key = decodeReleaseKey(pem);
  ASSERT_TRUE(key);
  EXPECT_EQ(sha256Hex(*reinterpret_cast<const std::array<std::uint8_t, 32>*>(key->point.data())),
            "2372232ec02a228300cd202eb0820492b70edcaac280a419d8847a257c1861c7");  // X
  EXPECT_EQ(key->point[63], 0xba);
  EXPECT_EQ(decodeReleaseKey(std::string(pem).erase(64, 1)), key);  // one line
  const std::string others[] = {
      "",
      pem.substr(0, 64),
      // The same key with its point compressed.
      "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACI3IjLsAqIoMAzSAusIIEkrcO3KrCgKQZ2IR6JXwYYcc=",
      // P-384.
      "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE00CtqJ6Gpri0Nng4Sz0gwokCPI740hQ5Y03S9Rki7x8K9ckeUBHL7sbCgzr/"
      "UfbVU81IWMw7"
      "CrJRS7ZM+Ou4PiPJfMuOGxMRO5iHj22feautWU6zbnVx6ituf4XuRlJr",
      "-----BEGIN PUBLIC KEY-----\n" + pem,
  };
  for (const std::string& other : others) {
    EXPECT_FALSE(decodeReleaseKey(other)) << other;
  }
}

// With a key pinned, the check offers an update only with a well-formed signature for
// the build's own file; without, the field is not looked at.
TEST(UpdateFromManifestTest, SignatureWhenRequired) {
  const std::string good = "https://" + std::string(updateHost) + "/zemvo/Zemvo.exe";
  const std::string digest(64, 'a');
  using namespace updateText;
  struct Case {
    std::string name;
    std::optional<std::string> amd64;  // none: no entry
    std::string_view error;            // when required
  };
  const Case cases[] = {
      {"well formed", " " + signature64 + "\n", ""},
      {"no entry", std::nullopt, missingSignature},
      {"empty", "", missingSignature},
      {"not base64", "not a signature", badSignature},
      {"cut short", signature64.substr(0, 80), badSignature},
  };
  for (const Case& c : cases) {
    remoteVersionPayload m = manifestFor("1.3.0", good, digest);
    m.WindowsSignature["Zemvo-Windows-arm64.exe"] = signature64;  // another file's
    if (c.amd64) {
      m.WindowsSignature["Zemvo-Windows-amd64.exe"] = *c.amd64;
    }
    const CheckResult required = updateFromManifest(m, "1.2.0", "amd64", true);
    EXPECT_EQ(required.error.value_or(""), c.error) << c.name;
    EXPECT_EQ(required.update.has_value(), c.error.empty()) << c.name;
    if (required.update) {
      EXPECT_EQ(required.update->Signature, signature64) << c.name;
    }
    const CheckResult unrequired = updateFromManifest(m, "1.2.0", "amd64", false);
    EXPECT_TRUE(unrequired.update) << c.name;
  }
  // The URL and the digest are judged first; nothing newer needs no signature.
  EXPECT_EQ(updateFromManifest(manifestFor("1.3.0", "http://x", digest), "1.2.0", "amd64", true).error,
            std::string(notHTTPS));
  EXPECT_EQ(updateFromManifest(manifestFor("1.3.0", good, ""), "1.2.0", "amd64", true).error,
            std::string(missingDigest));
  const CheckResult current = updateFromManifest(manifestFor("1.2.0", good, digest), "1.2.0", "amd64", true);
  EXPECT_FALSE(current.update);
  EXPECT_FALSE(current.error);
}

// --- download names -------------------------------------------------------

TEST(DownloadURLTest, VersionParameter) {
  struct Case {
    std::string url;
    std::string version;
    std::string want;
  };
  const Case cases[] = {
      {"https://h/Z.exe", "1.3.0", "https://h/Z.exe?v=1.3.0"},
      {"https://h/Z.exe?channel=stable", "1.3.0", "https://h/Z.exe?channel=stable&v=1.3.0"},
      {"https://h/Z.exe?", "1.3.0", "https://h/Z.exe?&v=1.3.0"},
      {"https://h/Z.exe", "1.3 beta&x=y/z?#", "https://h/Z.exe?v=1.3+beta%26x%3Dy%2Fz%3F%23"},
      {"https://h/Z.exe", "~a_b-c.d", "https://h/Z.exe?v=~a_b-c.d"},
      {"https://h/Z.exe", "\xd0\x96+%", "https://h/Z.exe?v=%D0%96%2B%25"},
      {"https://h/Z.exe#top", "1.3.0", "https://h/Z.exe?v=1.3.0#top"},
      {"https://h/Z.exe#a?b", "1.3.0", "https://h/Z.exe?v=1.3.0#a?b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloadRequestURL(c.url, c.version), c.want);
  }
}

TEST(DownloadPathTest, AlwaysBesideTheExecutable) {
  struct Case {
    std::string version;
    std::string name;
  };
  const Case cases[] = {
      {"1.3.0", "Zemvo-1.3.0.tmp.exe"},
      {"..\\..\\Windows\\evil", "Zemvo-.._.._Windows_evil.tmp.exe"},
      {"../../etc/x", "Zemvo-.._.._etc_x.tmp.exe"},
      {"C:\\x", "Zemvo-C__x.tmp.exe"},
      {"1.3.0:stream", "Zemvo-1.3.0_stream.tmp.exe"},
      {"..", "Zemvo-...tmp.exe"},
      {"", "Zemvo-.tmp.exe"},
  };
  const std::filesystem::path exe = std::filesystem::path("dir") / "sub dir" / "Zemvo.exe";
  for (const Case& c : cases) {
    EXPECT_EQ(downloadFileName(c.version), c.name);
    const std::filesystem::path got = downloadPath(exe, c.version);
    EXPECT_EQ(got.parent_path(), exe.parent_path()) << c.version;
    EXPECT_EQ(got.filename().u8string(), std::u8string(c.name.begin(), c.name.end()));
  }
}

// --- executable header ----------------------------------------------------

TEST(WindowsPETest, SixMessagesInOrder) {
  using namespace updateText;
  using test::PEImage;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    std::string arch;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"amd64 GUI", PEImage().bytes(), "amd64", ""},
      {"unknown arch is amd64", PEImage().bytes(), "x86", ""},
      {"arm64 GUI", PEImage().machine(0xAA64).bytes(), "arm64", ""},
      {"header at the last possible place", PEImage().size(256).peAt(136).bytes(), "amd64", ""},
      {"200 bytes of MZ", PEImage().size(200).bytes(), "amd64", std::string(notExe)},
      {"255 bytes", PEImage().size(255).bytes(), "amd64", std::string(notExe)},
      {"empty", {}, "amd64", std::string(notExe)},
      {"ZM", PEImage().at(0, 'Z').at(1, 'M').bytes(), "amd64", std::string(notExe)},
      {"mz", PEImage().at(0, 'm').at(1, 'z').bytes(), "amd64", std::string(notExe)},
      {"header one byte short", PEImage().size(256).peAt(137).bytes(), "amd64", std::string(badPEHeader)},
      {"header far away", PEImage().peAt(0xFFFFFFF0u).bytes(), "amd64", std::string(badPEHeader)},
      {"header offset beyond 32-bit wrap", PEImage().peAt(0xFFFFFFFFu).bytes(), "amd64",
       std::string(badPEHeader)},
      {"no signature", PEImage().at(0x80, 'N').bytes(), "amd64", std::string(noPESignature)},
      {"PE without zeros", PEImage().at(0x82, 'x').bytes(), "amd64", std::string(noPESignature)},
      {"arm64 offered to amd64", PEImage().machine(0xAA64).bytes(), "amd64",
       "неверная архитектура EXE: 0xaa64"},
      {"amd64 offered to arm64", PEImage().bytes(), "arm64", "неверная архитектура EXE: 0x8664"},
      {"i386", PEImage().machine(0x14C).bytes(), "amd64", "неверная архитектура EXE: 0x14c"},
      {"machine 0", PEImage().machine(0).bytes(), "amd64", "неверная архитектура EXE: 0x0"},
      {"PE32", PEImage().magic(0x10B).bytes(), "amd64", std::string(notPE32Plus)},
      {"console", PEImage().subsystem(3).bytes(), "amd64", std::string(notGUI)},
      {"native", PEImage().subsystem(1).bytes(), "amd64", std::string(notGUI)},
      {"DLL", PEImage().characteristics(0x2022).bytes(), "amd64", std::string(notExe)},
      {"not an executable image", PEImage().characteristics(0x0020).bytes(), "amd64", std::string(notExe)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateWindowsPE(c.file, c.arch).value_or(""), c.error) << c.name;
  }
}

TEST(FormatMessageTest, FillsOneNumber) {
  EXPECT_EQ(formatMessage(updateText::serverStatus, 404), "сервер обновлений вернул HTTP 404");
  EXPECT_EQ(formatMessage(updateText::downloadStatus, 500), "сервер вернул HTTP 500 при скачивании");
  EXPECT_EQ(formatMessage(updateText::wrongMachine, 0xAA64), "неверная архитектура EXE: 0xaa64");
}

}  // namespace
}  // namespace zemvo
