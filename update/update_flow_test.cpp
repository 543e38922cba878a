/*
 * Runs the update check and the installation against a fake platform that records calls as text
 * lines, then compares the transcript with an expected one, so a step that is missing, extra or
 * out of order fails the test. A flow test builds a Fixture, queues HTTP answers and other replies
 * in FakePlatform, calls checkUpdateFlow or applyUpdateFlow, and reads the log, the requests and
 * the pending update. checkUpdateFlow takes the first queued response as the manifest and the
 * second as the executable, while applyUpdateFlow starts at the download. Everything runs on the
 * test's own thread with a fixed clock and sleeps that return at once. The later tests compare
 * folder locations and pin a release key to cover signatures.
 */
#include "update/update_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "update/pe_image_test.h"

namespace zemvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The constants at namespace scope are initialized from top to bottom within this file, and later
// ones are built from earlier ones: goodURL from host, installed from downloadGet, downloadFile
// and oldFile. Moving one above something it uses would make it read a string that is not
// constructed yet.
const std::string host(updateHost);
const std::string goodURL = "https://" + host + "/zemvo/Zemvo-Windows-amd64.exe";
// No such file is needed on disk, since the fake keeps files in memory. The expected transcript
// lines are derived from this same path object, so they carry whatever separators the platform's
// path type produces.
const std::filesystem::path exe = std::filesystem::path("C:") / "Program Files" / "Zemvo" / "Zemvo.exe";

// Goes through u8string() so that the text is UTF-8 on every platform; path::string() would use
// the ANSI code page on Windows. The char8_t units are copied one by one because a std::u8string
// does not convert to std::string.
std::string pathText(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Records every call as one line of a transcript; answers from queues and maps.
class FakePlatform : public UpdatePlatform {
 public:
  // The calls in order, compared whole by most tests. now(), unixSeconds(), readFile() and
  // uninstallEntryLocation() add no line, so a flow may make these queries more or less often
  // without changing a transcript.
  std::vector<std::string> log;
  // Full copies of the requests, for the limits, target and User-Agent that the "get" lines in the
  // log leave out.
  std::vector<HttpGet> requests;
  // Taken from the front, one for each request. When the queue is empty httpGet returns a default
  // HttpResponse, whose outcome is noResponse, so an unplanned request looks like a network
  // failure.
  std::deque<HttpResponse> responses;
  // The bytes passed in do not influence it. A test produces a mismatch by changing the expected
  // digest text, not the body.
  Sha256Digest digest{};  // what sha256 answers for any bytes
  bool digestFails = false;
  // Keyed by pathText. Only writeFile and removeFile change it: replaceFile logs the move but
  // leaves the map alone, so after a successful installation the download is still listed under
  // its temporary name.
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Keyed by the exact pair, so that one move can fail while the others, such as the move back,
  // succeed. A pair that is not listed succeeds.
  std::map<std::string, std::string> replaceErrors;  // "from>to" -> error
  MaybeError startError;
  // Returned for every box, error boxes included. The default agrees to the installation, so a
  // test that wants a refusal must set another value.
  int answer = idYes;
  // One value for each idle query. Once it is used up the answer is 9999, the value for no key
  // pressed since start, which ends any idle wait; a test that sets nothing therefore sees exactly
  // one "idle?" line per wait.
  std::deque<double> idleSeconds;
  bool autoInstall = false;
  // Never advances, not even in sleepFor, so the tests can compare a deadline for equality with
  // clock plus a fixed number of seconds.
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  // Runs inside httpGet, after the request is recorded and before the response is taken. It lets a
  // test look at the state, or call a flow again, in the middle of a check or a download.
  std::function<void()> onHttpGet;
  struct Verified {
    ReleaseKey key;
    Sha256Digest digest;
    UpdateSignature signature;
  };
  // What verifySignature was given, so that a test can check that the pinned key and the computed
  // digest reached it and not just that a call was made.
  std::vector<Verified> verified;
  bool signatureValid = true;

  std::chrono::steady_clock::time_point now() override { return clock; }
  // Fixed because it ends up in the manifest's address: manifestGet expects "?t=1700000000".
  std::int64_t unixSeconds() override { return 1'700'000'000; }
  HttpResponse httpGet(const HttpGet& request) override {
    requests.push_back(request);
    log.push_back("get " + request.url);
    // requests already contains the current request here, so a hook that sees a size of 2 during a
    // check is inside the download.
    if (onHttpGet) {
      onHttpGet();
    }
    if (responses.empty()) {
      return {};
    }
    HttpResponse r = responses.front();
    responses.pop_front();
    return r;
  }
  std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) override {
    log.push_back("sha256 " + std::to_string(bytes.size()));
    if (digestFails) {
      return std::nullopt;
    }
    return digest;
  }
  bool verifySignature(const ReleaseKey& key, const Sha256Digest& hash,
                       const UpdateSignature& signature) override {
    log.push_back("verify");
    verified.push_back({key, hash, signature});
    return signatureValid;
  }
  MaybeError writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) override {
    log.push_back("write " + pathText(file));
    files[pathText(file)].assign(bytes.begin(), bytes.end());
    return std::nullopt;
  }
  FileBytes readFile(const std::filesystem::path& file) override {
    const auto it = files.find(pathText(file));
    if (it == files.end()) {
      return {{}, "не найден"};
    }
    return {it->second, std::nullopt};
  }
  void removeFile(const std::filesystem::path& file) override {
    log.push_back("remove " + pathText(file));
    files.erase(pathText(file));
  }
  MaybeError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    const std::string key = pathText(from) + ">" + pathText(to);
    log.push_back("move " + key);
    if (const auto it = replaceErrors.find(key); it != replaceErrors.end()) {
      return it->second;
    }
    return std::nullopt;
  }
  void flushSettings() override { log.push_back("flush settings"); }
  MaybeError startProcess(const std::filesystem::path& file, std::span<const std::string> args) override {
    std::string line = "start " + pathText(file);
    for (const std::string& a : args) {
      line += " " + a;
    }
    log.push_back(line);
    return startError;
  }
  int messageBox(std::string_view text, std::string_view title, std::uint32_t flags) override {
    log.push_back("box [" + std::string(title) + "] " + std::to_string(flags) + " " + std::string(text));
    return answer;
  }
  void postRefreshTray() override { log.push_back("refresh"); }
  void postQuit() override { log.push_back("quit"); }
  double secondsSinceLastKeystroke() override {
    log.push_back("idle?");
    if (idleSeconds.empty()) {
      return 9999;
    }
    const double s = idleSeconds.front();
    idleSeconds.pop_front();
    return s;
  }
  void sleepFor(std::chrono::milliseconds d) override { log.push_back("sleep " + std::to_string(d.count())); }
  bool autoInstallUpdates() override {
    log.push_back("auto?");
    // Queued answers come first, which lets the setting change between two reads within one flow;
    // after them autoInstall answers for good. The local variable hides the member answer, which
    // belongs to messageBox.
    if (!autoInstallAnswers.empty()) {
      const bool answer = autoInstallAnswers.front();
      autoInstallAnswers.pop_front();
      return answer;
    }
    return autoInstall;
  }
  std::deque<bool> autoInstallAnswers;       // answered first, then autoInstall
  // Empty by default, and so the shared transcripts below contain no "entry version" line.
  std::optional<std::string> entryLocation;  // the uninstall entry's InstallLocation
  std::optional<std::string> uninstallEntryLocation() override { return entryLocation; }
  void setUninstallEntryVersion(std::string_view version) override {
    log.push_back("entry version " + std::string(version));
  }
};

HttpResponse ok(std::string body) {
  HttpResponse r;
  r.outcome = HttpResponse::Outcome::response;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

// Still a delivered response with an empty body: only the code differs from ok(""), so the flow
// has to judge the status and not the outcome.
HttpResponse status(int code) {
  HttpResponse r = ok("");
  r.status = code;
  return r;
}

// The values are pasted in without JSON escaping, so a quote or a backslash in an argument would
// break the document. The default digest is a temporary string that lives until the end of the
// full expression containing the call, which suffices because the result copies its text.
std::string manifest(std::string_view version, std::string_view url = goodURL,
                     std::string_view digest = std::string(64, 'a'),
                     std::optional<std::string_view> signature = std::nullopt) {
  std::string signatureField;
  // Nothing and an empty string differ: with nullopt the windows_signature field is left out
  // altogether, with "" the field is there and holds an empty signature.
  if (signature) {
    signatureField =
        R"(,"windows_signature":{"Zemvo-Windows-amd64.exe":")" + std::string(*signature) + R"("})";
  }
  // Inside the raw literal, \n is two characters that form a JSON escape. The parser turns it into
  // a real line break, which is what prompt and the expected UpdateInfo contain.
  return R"({"windows_version":")" + std::string(version) + R"(","windows_release_notes":"Новое\nещё",)" +
         R"("win_amd64":")" + std::string(url) + R"(","windows_sha256":{"Zemvo-Windows-amd64.exe":")" +
         std::string(digest) + R"("})" + signatureField + "}";
}

// The builder's default image, which passes the executable checks. It is 512 bytes long, hence
// "sha256 512" in the transcripts.
std::string exeBody() {
  const std::vector<std::uint8_t> b = test::PEImage().bytes();
  return std::string(b.begin(), b.end());
}

// The query is the fake's unixSeconds(), which makes the address predictable.
const std::string manifestGet = "get https://" + host + "/zemvo/version.json?t=1700000000";
const std::string downloadGet = "get " + goodURL + "?v=1.3.0";
const std::string downloadFile = pathText(exe.parent_path() / "Zemvo-1.3.0.tmp.exe");
const std::string oldFile = pathText(exe) + ".old";
// 68 is 0x44, mbYesNoInformation. Likewise 64 in other box lines is 0x40, mbIconInformation, and
// 16 is 0x10, mbIconError. The "v" before the number is added by the prompt and is not part of the
// version.
const std::string prompt = "box [Zemvo] 68 Доступно обновление v1.3.0.\nНовое\nещё\n\nУстановить сейчас?";

// env holds references to state and platform of the same object, so both are declared before it
// and a Fixture has to stay where it was built.
struct Fixture {
  UpdateState state;
  FakePlatform platform;
  // A development build's: the tests of a pinned key set one. Whatever the build pins (the
  // windows preset pins a test key) stays out of these transcripts.
  UpdateEnv env{state, platform, exe, "amd64", std::nullopt};

  Fixture() { platform.digest.fill(0xAA); }  // hex "aa..." matches manifest()'s digest
  // Puts an update in place as if a check had found it, so that applyUpdateFlow can be tested
  // alone. The signature stays at its default, which is enough without a pinned key. No lock is
  // taken, as nothing else runs at that moment.
  void pend(std::string version = "1.3.0", std::string digest = std::string(64, 'a')) {
    state.pendingUpdate = UpdateInfo{std::move(version), goodURL, std::move(digest), "n"};
  }
};

// The steps of an installation the user agreed to. The old ".old" file goes first so that the
// running program can take that name, the settings are flushed before the new program starts and
// reads them, and "quit" comes last, once the start has succeeded.
const std::vector<std::string> installed = {downloadGet,
                                            "sha256 512",
                                            "write " + downloadFile,
                                            "remove " + oldFile,
                                            "move " + pathText(exe) + ">" + oldFile,
                                            "move " + downloadFile + ">" + pathText(exe),
                                            "flush settings",
                                            "start " + pathText(exe) + " --after-update",
                                            "quit"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A silent installation asks again whether the user is idle between the download and the restart.
const std::vector<std::string> installedSilently = [] {
  std::vector<std::string> steps = installed;
  // Position 3 is right after "get", "sha256" and "write", so the wait falls before the first
  // change to the installed program, the removal of the ".old" file.
  steps.insert(steps.begin() + 3, "idle?");
  return steps;
}();

// --- the check ------------------------------------------------------------

TEST(CheckUpdateFlowTest, FailuresShowInteractivelyAndKeepThePendingUpdate) {
  struct Case {
    std::string name;
    HttpResponse response;
    std::string message;
  };
  HttpResponse requestFailed;
  requestFailed.outcome = HttpResponse::Outcome::requestFailed;
  requestFailed.error = "ошибка клиента";
  // The first 30 bytes are not complete JSON, and bodyReadFailed is set as well. The message is
  // the same as for a malformed manifest.
  HttpResponse cut = ok(manifest("1.3.0").substr(0, 30));
  cut.bodyReadFailed = true;
  // The "over 1 MiB" body is well-formed JSON of manifestBodyLimit + 8 bytes, and the fake does
  // not cut it at maxBodyBytes, so it must be refused for its length. In "user before host" the
  // expected host stands before the "@" and is only a user name; the server addressed would be
  // evil.invalid, and the message shows that the credentials are reported before the host.
  const Case cases[] = {
      {"no response", HttpResponse{}, "сервер обновлений недоступен"},
      {"request failed", requestFailed, "ошибка клиента"},
      {"404", status(404), "сервер обновлений вернул HTTP 404"},
      {"500", status(500), "сервер обновлений вернул HTTP 500"},
      {"malformed", ok("{\"windows_version\":"), "неверный формат сведений об обновлении"},
      {"empty", ok(""), "неверный формат сведений об обновлении"},
      {"over 1 MiB", ok("{\"x\":\"" + std::string(manifestBodyLimit, 'a') + "\"}"),
       "неверный формат сведений об обновлении"},
      {"cut mid-body", cut, "неверный формат сведений об обновлении"},
      {"plain http", ok(manifest("1.3.0", "http://" + host + "/Z.exe")),
       "обновление разрешено только по HTTPS"},
      {"user before host", ok(manifest("1.3.0", "https://" + host + "@evil.invalid/Z.exe")),
       "недопустимые учётные данные в адресе"},
      {"other host", ok(manifest("1.3.0", "https://evil.invalid/Z.exe")), "недопустимый сервер обновления"},
      {"63 digits", ok(manifest("1.3.0", goodURL, std::string(63, 'a'))),
       "отсутствует контрольная сумма SHA-256"},
  };
  for (const Case& c : cases) {
    for (const bool interactive : {true, false}) {
      Fixture f;
      f.pend("1.2.5");
      // With automatic installation on and 1.2.5 still pending, a background check that fails must
      // not go on to install the older find: the transcript ends after the one request.
      f.platform.autoInstall = true;
      f.platform.responses = {c.response};
      checkUpdateFlow(interactive, f.env);
      std::vector<std::string> want = {manifestGet};
      if (interactive) {
        want.push_back("box [Zemvo] 64 " + c.message);
      }
      EXPECT_EQ(f.platform.log, want) << c.name;
      ASSERT_TRUE(f.state.pendingUpdate) << c.name;
      EXPECT_EQ(f.state.pendingUpdate->Version, "1.2.5") << c.name;
    }
  }
}

TEST(CheckUpdateFlowTest, ManifestRequest) {
  Fixture f;
  // No response is queued, so the check ends as a network failure that a background run does not
  // show. Only the recorded request matters here.
  checkUpdateFlow(false, f.env);
  ASSERT_EQ(f.platform.requests.size(), 1u);
  const HttpGet& r = f.platform.requests[0];
  EXPECT_EQ(r.target, (HttpsTarget{host, 443, "/zemvo/version.json?t=1700000000"}));
  EXPECT_EQ(r.userAgent, "Zemvo/1.2.0");
  // 1 MiB, 1024 * 1024 bytes.
  EXPECT_EQ(r.maxBodyBytes, 1'048'576u);
  EXPECT_EQ(r.clientTimeout, std::chrono::seconds(15));
  EXPECT_EQ(r.deadline, f.platform.clock + std::chrono::seconds(20));
}

TEST(CheckUpdateFlowTest, NothingNewerClearsThePendingUpdate) {
  // The running version is 1.2.0. A shorter form, a "v" with a pre-release suffix, an empty
  // version and a lower one all count as not newer, which is a successful check and not an error.
  for (const std::string_view version : {"1.2.0", "1.2", "v1.2.0-rc1", "", "1.1.9"}) {
    for (const bool interactive : {true, false}) {
      Fixture f;
      // An update remembered earlier must go away when the server no longer offers anything newer.
      // "refresh" is expected even in the background, so that the tray follows the cleared state.
      f.pend();
      f.platform.autoInstall = true;
      f.platform.responses = {ok(manifest(version))};
      checkUpdateFlow(interactive, f.env);
      std::vector<std::string> want = {manifestGet, "refresh"};
      if (interactive) {
        want.push_back("box [Zemvo] 64 Установлена актуальная версия v1.2.0");
      }
      EXPECT_EQ(f.platform.log, want) << version;
      EXPECT_FALSE(f.state.pendingUpdate) << version;
    }
  }
}

TEST(CheckUpdateFlowTest, BackgroundCheckWithoutAutoInstallOnlyRemembers) {
  Fixture f;
  f.platform.responses = {ok(manifest("1.3.0"))};
  checkUpdateFlow(false, f.env);
  EXPECT_THAT(f.platform.log, ElementsAre(manifestGet, "refresh", "auto?"));
  EXPECT_EQ(f.state.pendingUpdate, (UpdateInfo{"1.3.0", goodURL, std::string(64, 'a'), "Новое\nещё"}));
  EXPECT_EQ(f.state.updateRunning, 0u);
}

TEST(CheckUpdateFlowTest, BackgroundInstallWaitsForIdleThenInstallsSilently) {
  struct Case {
    std::deque<double> idle;
    std::vector<std::string> wait;
  };
  // The limit is inclusive: 15.0 ends the wait at once, while 14.99 costs another sleep. In the
  // third case 0.5 and 14.99 each lead to a sleep of 15000 ms, and the third query ends the wait.
  const Case cases[] = {
      {{9999}, {"idle?"}},
      {{15.0}, {"idle?"}},
      {{0.5, 14.99, 15.0}, {"idle?", "sleep 15000", "idle?", "sleep 15000", "idle?"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.platform.autoInstall = true;
    f.platform.idleSeconds = c.idle;
    f.platform.responses = {ok(manifest("1.3.0")), ok(exeBody())};
    f.platform.onHttpGet = [&] {
      // The first request is the manifest and the second the download, so the flag is checked
      // while the installation is under way.
      if (f.platform.requests.size() == 2) {
        EXPECT_EQ(f.state.updateRunning, 1u);
      }
    };
    checkUpdateFlow(false, f.env);
    // The setting is read again after the wait, right before installing.
    std::vector<std::string> want = concat(concat({manifestGet, "refresh", "auto?"}, c.wait), {"auto?"});
    EXPECT_EQ(f.platform.log, concat(want, installedSilently));
    EXPECT_EQ(f.state.updateRunning, 0u);
  }
}

TEST(CheckUpdateFlowTest, SilentInstallFailureShowsNothing) {
  Fixture f;
  f.platform.autoInstall = true;
  // The second response answers the download. A 404 stops the installation before any digest is
  // computed, and the pending update stays, so it can be tried again.
  f.platform.responses = {ok(manifest("1.3.0")), status(404)};
  checkUpdateFlow(false, f.env);
  EXPECT_THAT(f.platform.log, ElementsAre(manifestGet, "refresh", "auto?", "idle?", "auto?", downloadGet));
  EXPECT_TRUE(f.state.pendingUpdate);
}

TEST(CheckUpdateFlowTest, SilentInstallSwitchedOffDuringTheIdleWaitInstallsNothing) {
  Fixture f;
  // The first read starts the idle wait and the second, after it, calls the installation off.
  // Without that second read the setting switched off during the wait would be ignored.
  f.platform.autoInstallAnswers = {true, false};
  f.platform.idleSeconds = {0.5, 15.0};
  f.platform.responses = {ok(manifest("1.3.0"))};
  checkUpdateFlow(false, f.env);
  EXPECT_THAT(f.platform.log, ElementsAre(manifestGet, "refresh", "auto?", "idle?", "sleep 15000", "idle?", "auto?"));
  EXPECT_TRUE(f.state.pendingUpdate);
}

TEST(CheckUpdateFlowTest, InteractiveAsksAndNeverInstallsWithoutYes) {
  // The setting must make no difference when the user asked for the check: no "auto?" line is
  // expected in either run, and the answer to the box alone decides.
  for (const bool autoInstall : {false, true}) {
    Fixture f;
    f.platform.autoInstall = autoInstall;
    f.platform.answer = 7;  // IDNO
    f.platform.responses = {ok(manifest("1.3.0"))};
    checkUpdateFlow(true, f.env);
    EXPECT_THAT(f.platform.log, ElementsAre(manifestGet, "refresh", prompt));
    EXPECT_TRUE(f.state.pendingUpdate);
  }
}

TEST(CheckUpdateFlowTest, InteractiveYesInstallsAndShowsFailures) {
  Fixture f;
  f.platform.responses = {ok(manifest("1.3.0")), ok(exeBody())};
  checkUpdateFlow(true, f.env);
  EXPECT_EQ(f.platform.log, concat({manifestGet, "refresh", prompt}, installed));

  // The same path with a failing download. Since the user agreed to the installation, the failure
  // is shown, under the error title and with the error icon.
  Fixture failing;
  failing.platform.responses = {ok(manifest("1.3.0")), status(500)};
  checkUpdateFlow(true, failing.env);
  EXPECT_THAT(failing.platform.log,
              ElementsAre(manifestGet, "refresh", prompt, downloadGet,
                          "box [Ошибка обновления] 16 сервер вернул HTTP 500 при скачивании"));
}

TEST(CheckUpdateFlowTest, VersionWithLeadingVIsShownWithTwo) {
  Fixture f;
  f.platform.answer = 7;
  f.platform.responses = {ok(manifest("v1.3.0"))};
  checkUpdateFlow(true, f.env);
  // Stops the test before log[2] is read if the prompt was never shown.
  ASSERT_EQ(f.platform.log.size(), 3u);
  // rfind with position 0 tests for a prefix. The version is shown as the manifest wrote it, so
  // "v1.3.0" gets the prompt's own "v" in front and becomes "vv1.3.0".
  EXPECT_EQ(f.platform.log[2].rfind("box [Zemvo] 68 Доступно обновление vv1.3.0.\n", 0), 0u);
}

// --- the installation -----------------------------------------------------

TEST(ApplyUpdateFlowTest, NothingPendingDoesNothing) {
  Fixture f;
  applyUpdateFlow(false, f.env);
  EXPECT_THAT(f.platform.log, IsEmpty());
  EXPECT_EQ(f.state.updateRunning, 0u);
}

TEST(ApplyUpdateFlowTest, SecondInstallWhileOneRunsDoesNothing) {
  Fixture f;
  f.pend();
  // Stands for an installation running elsewhere. The refused call must leave the flag at 1,
  // because resetting it would let a third call start while the first still works.
  f.state.updateRunning = 1;
  applyUpdateFlow(false, f.env);
  EXPECT_THAT(f.platform.log, IsEmpty());
  EXPECT_EQ(f.state.updateRunning, 1u);  // the running one owns the flag

  // A second call made from inside the running installation returns at once.
  Fixture g;
  g.pend();
  g.platform.responses = {ok(exeBody())};
  // The inner call is made while the outer one waits for its download. If it got past the flag it
  // would send a request of its own and enter this hook again; the unchanged transcript shows that
  // it did nothing.
  g.platform.onHttpGet = [&] { applyUpdateFlow(false, g.env); };
  applyUpdateFlow(false, g.env);
  EXPECT_EQ(g.platform.log, installed);
  EXPECT_EQ(g.state.updateRunning, 0u);
}

TEST(ApplyUpdateFlowTest, Success) {
  Fixture f;
  f.pend();
  f.platform.responses = {ok(exeBody())};
  applyUpdateFlow(false, f.env);
  EXPECT_EQ(f.platform.log, installed);
  EXPECT_TRUE(f.state.pendingUpdate);  // never cleared here
  ASSERT_EQ(f.platform.requests.size(), 1u);
  const HttpGet& r = f.platform.requests[0];
  EXPECT_EQ(r.target, (HttpsTarget{host, 443, "/zemvo/Zemvo-Windows-amd64.exe?v=1.3.0"}));
  EXPECT_EQ(r.userAgent, "Zemvo/1.2.0");
  // 40 MiB, 40 * 1,048,576 bytes.
  EXPECT_EQ(r.maxBodyBytes, 41'943'040u);
  EXPECT_EQ(r.clientTimeout, std::chrono::seconds(120));
  EXPECT_EQ(r.deadline, f.platform.clock + std::chrono::seconds(120));
}

TEST(ApplyUpdateFlowTest, DigestMatchIgnoresLetterCase) {
  Fixture f;
  // The computed bytes are 0xAA each, written "AA" in the pending digest here and "aa" elsewhere;
  // both must match.
  f.pend("1.3.0", std::string(64, 'A'));
  f.platform.responses = {ok(exeBody())};
  applyUpdateFlow(true, f.env);
  EXPECT_EQ(f.platform.log, installedSilently);
}

// The download can take long: typing that started meanwhile holds the restart back until a pause.
TEST(ApplyUpdateFlowTest, SilentInstallWaitsForIdleAgainAfterTheDownload) {
  Fixture f;
  f.pend();
  // 0.5 and 3.0 are below 15 and cost one sleep each, and 15.0 lets the swap go on. There is no
  // wait before the download here, because that one belongs to checkUpdateFlow and this test calls
  // applyUpdateFlow directly.
  f.platform.idleSeconds = {0.5, 3.0, 15.0};
  f.platform.responses = {ok(exeBody())};
  applyUpdateFlow(true, f.env);
  std::vector<std::string> want = installed;
  want.insert(want.begin() + 3, {"idle?", "sleep 15000", "idle?", "sleep 15000", "idle?"});
  EXPECT_EQ(f.platform.log, want);
}

// Every failure before the write: no file written, the box only when not silent.
TEST(ApplyUpdateFlowTest, DownloadFailuresWriteNothing) {
  struct Case {
    std::string name;
    std::string url;
    std::string digest;
    std::optional<HttpResponse> response;  // none: no request is expected
    bool digestFails;
    std::string message;
  };
  HttpResponse requestFailed;
  requestFailed.outcome = HttpResponse::Outcome::requestFailed;
  requestFailed.error = "ошибка клиента";
  HttpResponse brokenBody = ok(exeBody().substr(0, 100));
  brokenBody.bodyReadFailed = true;
  const std::string a64(64, 'a');
  // The first four cases are refused from the pending data alone, so no request may be sent. In
  // "digest mismatch" the expected text is all "b" while the fake computes 0xAA bytes. A digest
  // that cannot be computed counts as one that does not match.
  const Case cases[] = {
      {"plain http", "http://" + host + "/Z.exe", a64, std::nullopt, false,
       "обновление разрешено только по HTTPS"},
      {"other host", "https://evil.invalid/Z.exe", a64, std::nullopt, false,
       "недопустимый сервер обновления"},
      {"digest too short", goodURL, std::string(63, 'a'), std::nullopt, false,
       "некорректная контрольная сумма SHA-256"},
      {"digest not hex", goodURL, std::string(63, 'a') + "g", std::nullopt, false,
       "некорректная контрольная сумма SHA-256"},
      {"no response", goodURL, a64, HttpResponse{}, false, "не удалось скачать обновление"},
      {"request failed", goodURL, a64, requestFailed, false, "ошибка клиента"},
      {"404", goodURL, a64, status(404), false, "сервер вернул HTTP 404 при скачивании"},
      {"empty body", goodURL, a64, ok(""), false, "ошибка чтения файла обновления"},
      {"closed mid-body", goodURL, a64, brokenBody, false, "ошибка чтения файла обновления"},
      {"digest mismatch", goodURL, std::string(64, 'b'), ok(exeBody()), false,
       "контрольная сумма SHA-256 не совпала"},
      {"digest unavailable", goodURL, a64, ok(exeBody()), true, "контрольная сумма SHA-256 не совпала"},
  };
  for (const Case& c : cases) {
    for (const bool silent : {false, true}) {
      Fixture f;
      f.state.pendingUpdate = UpdateInfo{"1.3.0", c.url, c.digest, ""};
      if (c.response) {
        f.platform.responses = {*c.response};
      }
      f.platform.digestFails = c.digestFails;
      applyUpdateFlow(silent, f.env);
      EXPECT_EQ(f.platform.requests.size(), c.response ? 1u : 0u) << c.name;
      for (const std::string& line : f.platform.log) {
        // With position 0 rfind looks only at the start of the line, so npos means that the line
        // is not a write or a move.
        EXPECT_EQ(line.rfind("write", 0), std::string::npos) << c.name;
        EXPECT_EQ(line.rfind("move", 0), std::string::npos) << c.name;
      }
      EXPECT_TRUE(f.platform.files.empty()) << c.name;
      const std::string box = "box [Ошибка обновления] 16 " + c.message;
      // back() is read only when a box is expected: a silent run refused before the request leaves
      // the log empty, and back() on an empty vector is undefined.
      if (!silent) {
        EXPECT_EQ(f.platform.log.back(), box) << c.name;
      }
      EXPECT_EQ(std::count(f.platform.log.begin(), f.platform.log.end(), box), silent ? 0 : 1) << c.name;
      EXPECT_EQ(f.state.updateRunning, 0u) << c.name;
    }
  }
}

TEST(ApplyUpdateFlowTest, BadExecutableIsDeletedAfterTheCheck) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    std::string message;
  };
  // Each body passes the digest check, since the fake's digest matches whatever the bytes are, so
  // these cases reach the check of the executable itself. The fixture's arch is amd64, which is
  // why an otherwise good ARM64 image is refused.
  const Case cases[] = {
      {"200 bytes of MZ", test::PEImage().size(200).bytes(), "файл обновления не является Windows EXE"},
      {"32-bit", test::PEImage().magic(0x10B).bytes(), "поддерживаются только 64-битные сборки PE32+"},
      {"console", test::PEImage().subsystem(3).bytes(),
       "файл обновления должен быть оконным приложением Windows GUI"},
      {"ARM64", test::PEImage().machine(0xAA64).bytes(), "неверная архитектура EXE: 0xaa64"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.pend();
    f.platform.responses = {ok(std::string(c.file.begin(), c.file.end()))};
    applyUpdateFlow(false, f.env);
    // The executable is checked after it has been written, so the refused file has to be removed
    // again, before the box is shown. No move may appear: the installed program is untouched.
    EXPECT_THAT(f.platform.log,
                ElementsAre(downloadGet, "sha256 " + std::to_string(c.file.size()), "write " + downloadFile,
                            "remove " + downloadFile, "box [Ошибка обновления] 16 " + c.message))
        << c.name;
    EXPECT_TRUE(f.platform.files.empty()) << c.name;
  }
}

TEST(ApplyUpdateFlowTest, VersionWithSeparatorsStaysBesideTheExecutable) {
  Fixture f;
  // The version comes from the server and goes into both a file name and an address. In the name
  // "/", "\" and ":" each become "_", giving "1.3.0_.._.._x_y", so the dots cannot lead out of the
  // folder. In the query the same characters are percent-encoded as %2F, %5C and %3A.
  f.pend("1.3.0/..\\..\\x:y");
  f.platform.responses = {ok(exeBody())};
  applyUpdateFlow(false, f.env);
  const std::string file = pathText(exe.parent_path() / "Zemvo-1.3.0_.._.._x_y.tmp.exe");
  ASSERT_GE(f.platform.log.size(), 3u);
  EXPECT_EQ(f.platform.log[0], "get " + goodURL + "?v=1.3.0%2F..%5C..%5Cx%3Ay");
  EXPECT_EQ(f.platform.log[2], "write " + file);
}

TEST(ApplyUpdateFlowTest, SwapFailures) {
  const std::string toOld = "move " + pathText(exe) + ">" + oldFile;
  const std::string toExe = "move " + downloadFile + ">" + pathText(exe);
  const std::string back = "move " + oldFile + ">" + pathText(exe);
  const std::string start = "start " + pathText(exe) + " --after-update";
  const std::vector<std::string> head = {downloadGet, "sha256 512", "write " + downloadFile,
                                         "remove " + oldFile};
  struct Case {
    std::string name;
    std::map<std::string, std::string> replaceErrors;
    MaybeError startError;
    std::vector<std::string> tail;
  };
  // After a failed first move the executable still has its own name, so nothing is moved back.
  // After a failed second move the ".old" file returns to its name. When only the start fails,
  // both moves stand. None of the three ends with "quit", so the running program goes on, and each
  // removes the download.
  const Case cases[] = {
      {"first move",
       {{pathText(exe) + ">" + oldFile, "Отказано в доступе."}},
       std::nullopt,
       {toOld, "remove " + downloadFile, "box [Ошибка обновления] 16 Отказано в доступе."}},
      {"second move, moved back",
       {{downloadFile + ">" + pathText(exe), "Файл занят."}},
       std::nullopt,
       {toOld, toExe, back, "remove " + downloadFile, "box [Ошибка обновления] 16 Файл занят."}},
      {"start",
       {},
       std::string("Не удалось запустить."),
       {toOld, toExe, "flush settings", start, "remove " + downloadFile,
        "box [Ошибка обновления] 16 Не удалось запустить."}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.pend();
    f.platform.responses = {ok(exeBody())};
    f.platform.replaceErrors = c.replaceErrors;
    f.platform.startError = c.startError;
    applyUpdateFlow(false, f.env);
    EXPECT_EQ(f.platform.log, concat(head, c.tail)) << c.name;
    EXPECT_EQ(f.state.updateRunning, 0u) << c.name;
  }
}

// The setup program's entry names the version in place, only for the copy it installed and only
// once the new program is there.
TEST(ApplyUpdateFlowTest, UninstallEntryOfThisCopyGetsTheNewVersion) {
  const std::string folder = pathText(exe.parent_path());
  const std::string toExe = "move " + downloadFile + ">" + pathText(exe);
  struct Case {
    std::string name;
    std::optional<std::string> location;
    std::map<std::string, std::string> replaceErrors;
    bool written;
  };
  // The last case has a matching entry but a failed second move: the entry must not name a version
  // that is not in place.
  const Case cases[] = {
      {"this copy's entry", folder, {}, true},
      {"no entry", std::nullopt, {}, false},
      {"another copy's entry", "C:\\Users\\u\\AppData\\Local\\Programs\\Zemvo", {}, false},
      {"second move failed", folder, {{downloadFile + ">" + pathText(exe), "Файл занят."}}, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.pend();
    f.platform.responses = {ok(exeBody())};
    f.platform.entryLocation = c.location;
    f.platform.replaceErrors = c.replaceErrors;
    // Silent, so no box appears even in the case whose move fails.
    applyUpdateFlow(true, f.env);
    const auto& log = f.platform.log;
    const auto entry = std::find(log.begin(), log.end(), "entry version 1.3.0");
    EXPECT_EQ(entry != log.end(), c.written) << c.name;
    if (c.written) {
      // After the new program is in place, before it is started.
      const auto moved = std::find(log.begin(), log.end(), toExe);
      const auto started = std::find(log.begin(), log.end(), "start " + pathText(exe) + " --after-update");
      // Iterators into the same log compare by position, so this checks the order of the three
      // lines and leaves open what else lies between them.
      EXPECT_TRUE(moved < entry && entry < started) << c.name;
    }
  }
}

TEST(InstalledCopyTest, LocationNamesTheProgramsFolder) {
  // From UTF-8 explicitly: a narrow string would be read in the ANSI code page on Windows.
  const std::filesystem::path installed = u8"C:\\Users\\Иван\\AppData\\Local\\Programs\\Zemvo\\Zemvo.exe";
  struct Case {
    std::string_view location;
    std::filesystem::path exe;
    bool same;
  };
  // Whole folder names are compared: neither the parent folder nor "Zemvo2", which merely begins
  // alike, matches. Ignoring case covers Cyrillic letters as well as Latin ones. A lone separator
  // does not name the root of drive C, though "C:\" does, and a program path without a folder
  // matches no location.
  const Case cases[] = {
      {"C:\\Users\\Иван\\AppData\\Local\\Programs\\Zemvo", installed, true},
      {"C:\\Users\\Иван\\AppData\\Local\\Programs\\Zemvo\\", installed, true},
      {"c:\\users\\ИВАН\\appdata\\local\\programs\\zemvo", installed, true},
      {"C:/Users/Иван/AppData/Local/Programs/Zemvo", installed, true},
      {"C:\\Users\\Иван\\AppData\\Local\\Programs", installed, false},
      {"C:\\Users\\Иван\\AppData\\Local\\Programs\\Zemvo2", installed, false},
      {"C:\\Users\\Пётр\\AppData\\Local\\Programs\\Zemvo", installed, false},
      {"", installed, false},
      {"\\", "C:\\Zemvo.exe", false},
      {"C:\\", "C:\\Zemvo.exe", true},
      {"C:\\Tools", "Zemvo.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isInstalledCopy(c.location, c.exe), c.same) << c.location << " / " << pathText(c.exe);
  }
}

// --- a build that pins a release key -----------------------------------------

// r || s = 0, 1, ..., 63.
const std::string signature64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==";

// Arbitrary but recognizable bytes. The fake does not check that they form a point of the curve;
// the tests only need to find the same key again in verified.
ReleaseKey testKey() {
  ReleaseKey key;
  key.point.fill(0x5A);
  return key;
}

// A missing or malformed signature fails the check like a missing digest: shown only when
// asked for, and the pending update is kept.
TEST(SignedUpdateTest, CheckRefusesMissingOrMalformedSignatures) {
  struct Case {
    std::string name;
    std::string body;
    std::string message;
  };
  // The full signature has 88 characters, 64 bytes in base64 with "==" at the end. Cutting it to
  // 86 drops just that padding, so the form without padding is refused as well.
  const Case cases[] = {
      {"no field", manifest("1.3.0"), "отсутствует подпись обновления"},
      {"empty", manifest("1.3.0", goodURL, std::string(64, 'a'), ""), "отсутствует подпись обновления"},
      {"not base64", manifest("1.3.0", goodURL, std::string(64, 'a'), "подпись"),
       "некорректная подпись обновления"},
      {"truncated", manifest("1.3.0", goodURL, std::string(64, 'a'), signature64.substr(0, 86)),
       "некорректная подпись обновления"},
  };
  for (const Case& c : cases) {
    for (const bool interactive : {true, false}) {
      Fixture f;
      f.env.releaseKey = testKey();
      f.pend("1.2.5");
      f.platform.autoInstall = true;
      f.platform.responses = {ok(c.body)};
      checkUpdateFlow(interactive, f.env);
      std::vector<std::string> want = {manifestGet};
      if (interactive) {
        want.push_back("box [Zemvo] 64 " + c.message);
      }
      EXPECT_EQ(f.platform.log, want) << c.name;
      EXPECT_EQ(f.state.pendingUpdate->Version, "1.2.5") << c.name;
    }
  }
}

// The signature is verified against the pinned key over the digest computed from the
// bytes received, after the digest matched and before anything is written.
TEST(SignedUpdateTest, VerifiedBeforeAnythingIsWritten) {
  // The background transcript up to the signature check. "verify" comes after "sha256" because it
  // works on the digest computed there, and before any "write".
  const std::vector<std::string> head = {manifestGet, "refresh",   "auto?",      "idle?",
                                         "auto?",     downloadGet, "sha256 512", "verify"};
  for (const bool valid : {true, false}) {
    for (const bool interactive : {false, true}) {
      Fixture f;
      f.env.releaseKey = testKey();
      f.platform.autoInstall = true;
      f.platform.signatureValid = valid;
      f.platform.digest.fill(0xAA);
      // The spaces around the signature must be tolerated: below, what reached verifySignature is
      // compared with the decoded form of the text without spaces.
      f.platform.responses = {ok(manifest("1.3.0", goodURL, std::string(64, 'a'), " " + signature64 + " ")),
                              ok(exeBody())};
      checkUpdateFlow(interactive, f.env);
      std::vector<std::string> want = head;
      if (interactive) {
        want = {manifestGet, "refresh", prompt, downloadGet, "sha256 512", "verify"};
      }
      if (valid) {
        const std::vector<std::string>& rest = interactive ? installed : installedSilently;
        // Skips the first two steps of the list, the download and the digest, because want already
        // has them, followed by "verify".
        want.insert(want.end(), rest.begin() + 2, rest.end());
      } else if (interactive) {
        want.push_back("box [Ошибка обновления] 16 подпись обновления не прошла проверку");
      }
      EXPECT_EQ(f.platform.log, want) << valid << interactive;
      ASSERT_EQ(f.platform.verified.size(), 1u);
      EXPECT_EQ(f.platform.verified[0].key, testKey());
      EXPECT_EQ(f.platform.verified[0].digest, f.platform.digest);
      EXPECT_EQ(*decodeUpdateSignature(signature64), f.platform.verified[0].signature);
      // The fake keeps the written download in files even after the moves, so the map is empty
      // exactly when nothing was written.
      EXPECT_EQ(f.platform.files.empty(), !valid);
    }
  }
}

// A pending update whose signature is missing or malformed (the check never offers one,
// but the installation does not rely on that) is refused before anything is sent.
TEST(SignedUpdateTest, InstallRefusesBadSignaturesBeforeTheRequest) {
  // Dropping the first 4 characters leaves 84, which is still well-formed base64 but decodes to 61
  // bytes instead of 64. It is therefore the length that has to be refused.
  const std::pair<std::string, std::string> cases[] = {
      {"", "отсутствует подпись обновления"},
      {signature64.substr(4), "некорректная подпись обновления"},
  };
  for (const auto& [signature, message] : cases) {
    Fixture f;
    f.env.releaseKey = testKey();
    f.pend();
    f.state.pendingUpdate->Signature = signature;
    applyUpdateFlow(false, f.env);
    EXPECT_THAT(f.platform.log, ElementsAre("box [Ошибка обновления] 16 " + message));
  }
}

// Without a pinned key the signature is never looked at, whatever it holds.
TEST(SignedUpdateTest, DevelopmentBuildIgnoresTheSignature) {
  for (const std::optional<std::string_view> signature :
       {std::optional<std::string_view>(), {"junk"}, {signature64}}) {
    Fixture f;
    f.env.releaseKey = std::nullopt;
    // The fake would reject any signature it was asked about, so an installation that completes,
    // with no "verify" line, shows that it was not asked.
    f.platform.signatureValid = false;
    f.platform.responses = {ok(manifest("1.3.0", goodURL, std::string(64, 'a'), signature)), ok(exeBody())};
    checkUpdateFlow(true, f.env);
    EXPECT_EQ(f.platform.log, concat({manifestGet, "refresh", prompt}, installed));
  }
}

}  // namespace
}  // namespace zemvo
