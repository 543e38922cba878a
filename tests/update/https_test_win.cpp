// The update flows on the real system (WinHTTP, BCrypt, files, MoveFileExW,
// CreateProcessW) against the loopback HTTPS server of https_server.py; only
// message boxes, posts to the window and the program's own state are recorded.
// run.sh starts the server and passes, in the environment:
//   ZEMVO_TEST_PORT, ZEMVO_TEST_SILENT_PORT  the server's ports
//   ZEMVO_TEST_WWW    the folder the server serves (Windows path)
//   ZEMVO_TEST_WORK   a scratch folder for installations
//   ZEMVO_TEST_STUB   a small GUI program that records its arguments
//   ZEMVO_TEST_SIGNATURE, ZEMVO_TEST_SIGNATURE_OTHER_KEY, ZEMVO_TEST_SIGNATURE_OTHER_FILE
//                     signatures by scripts/sign_update.py: of the stub by the key this
//                     test build pins, of the stub by another key, of another file by the
//                     pinned key
//   ZEMVO_TEST_FSYNC_LOG  the log of fsync_log.c, preloaded into this process: the Unix path
//                     of every file flushed to the disk, a line each

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update/pe_image_test.h"
#include "update/update_flow.h"
#include "update/update_platform_win.h"
#include "update/winhttp_win.h"
#include "win/handles.h"

namespace zemvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;
using test::PEImage;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

const std::string port = env("ZEMVO_TEST_PORT");
const std::string silentPort = env("ZEMVO_TEST_SILENT_PORT");
const fs::path www = env("ZEMVO_TEST_WWW");
const fs::path work = env("ZEMVO_TEST_WORK");
const fs::path stubExe = env("ZEMVO_TEST_STUB");
const std::string stubSignature = env("ZEMVO_TEST_SIGNATURE");
const std::string otherKeySignature = env("ZEMVO_TEST_SIGNATURE_OTHER_KEY");
const std::string otherFileSignature = env("ZEMVO_TEST_SIGNATURE_OTHER_FILE");
const fs::path fsyncLog = env("ZEMVO_TEST_FSYNC_LOG");

std::string url(std::string_view pathAndQuery) {
  return "https://localhost:" + port + std::string(pathAndQuery);
}

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void serve(const std::string& name, const Bytes& bytes) {
  writeAll(www / name, bytes);
}

// The file names in a folder, sorted.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The server's request log: one line per request, "<path> | <header>: <value> | ...".
std::vector<std::string> requestsFor(std::string_view prefix) {
  std::ifstream in(www / "requests.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) {
      lines.push_back(line);
    }
  }
  return lines;
}

// A fresh folder holding "Zemvo.exe" with `content`.
fs::path freshInstall(const std::string& name, std::string_view content = "old program") {
  const fs::path dir = work / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeAll(dir / "Zemvo.exe", bytesOf(content));
  return dir;
}

struct Box {
  std::string text;
  std::string title;
  std::uint32_t flags;
  friend bool operator==(const Box&, const Box&) = default;
  friend void PrintTo(const Box& box, std::ostream* out) {
    *out << "{\"" << box.text << "\", \"" << box.title << "\", 0x" << std::hex << box.flags << "}";
  }
};

// The real platform with the user interface and the program's own state recorded.
class RecordingPlatform final : public WinUpdatePlatform {
 public:
  std::vector<Box> boxes;
  std::vector<fs::path> written;
  int quits = 0;
  int refreshes = 0;
  int requests = 0;
  std::function<void()> beforeRequest;
  std::function<void(const fs::path&)> afterWrite;

  HttpResponse httpGet(const HttpGet& request) override {
    ++requests;
    if (beforeRequest) {
      beforeRequest();
    }
    return WinUpdatePlatform::httpGet(request);
  }
  MaybeError writeFile(const fs::path& file, std::span<const std::uint8_t> bytes) override {
    written.push_back(file);
    MaybeError error = WinUpdatePlatform::writeFile(file, bytes);
    if (afterWrite) {
      afterWrite(file);
    }
    return error;
  }
  int messageBox(std::string_view text, std::string_view title, std::uint32_t flags) override {
    boxes.push_back({std::string(text), std::string(title), flags});
    return idYes;
  }
  void postRefreshTray() override { ++refreshes; }
  void postQuit() override { ++quits; }
  double secondsSinceLastKeystroke() override { return 9999; }
  bool autoInstallUpdates() override { return false; }
  void flushSettings() override {}
};

std::string digestOf(const Bytes& bytes) {
  RecordingPlatform platform;
  const auto digest = platform.sha256(bytes);
  return digest ? sha256Hex(*digest) : std::string();
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char ch) { return static_cast<char>(std::toupper(ch)); });
  return text;
}

Box errorBox(std::string_view text) {
  return {std::string(text), std::string(updateErrorTitle), mbIconError};
}

class UpdateHttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(port.empty()) << "run through tests/update/run.sh";
    stub = readAll(stubExe);
    ASSERT_GT(stub.size(), 1000u);
    serve("stub.exe", stub);
  }
  static inline Bytes stub;
};

// --- the platform's own parts -------------------------------------------------

TEST_F(UpdateHttpsTest, Sha256IsBCryptsDigest) {
  EXPECT_EQ(digestOf(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(UpdateHttpsTest, SystemErrorTextsAreWholeSentences) {
  for (const unsigned long code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}) {
    const std::string text = windowsErrorText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_THAT(text, ::testing::Not(HasSubstr("ошибка Windows"))) << code;
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
  }
}

// --- the check against the server ----------------------------------------------

std::string manifest(std::string_view version, std::string_view downloadURL, std::string_view digest) {
  return R"({"windows_version": ")" + std::string(version) + R"(", "windows_release_notes": "Исправления",)" +
         R"( "win_amd64": ")" + std::string(downloadURL) +
         R"(", "windows_sha256": {"Zemvo-Windows-amd64.exe": ")" + std::string(digest) + R"("}})";
}

TEST_F(UpdateHttpsTest, CheckOutcomes) {
  const std::string digest(64, 'a');
  const std::string good = url("/files/stub.exe");
  const std::string big = R"({"windows_version": "1.3.0", "windows_release_notes": ")" +
                          std::string(manifestBodyLimit, 'x') + "\"}";
  struct Case {
    std::string name;
    std::string served;  // the manifest file's content; empty: `path` needs none
    std::string path;    // empty: /files/<name>.json
    std::string error;   // empty: no error
    std::optional<UpdateInfo> update;
  };
  const Case cases[] = {
      {"http", manifest("1.3.0", "http://localhost:" + port + "/files/stub.exe", digest), "",
       std::string(updateText::notHTTPS), std::nullopt},
      {"userinfo", manifest("1.3.0", "https://user@localhost:" + port + "/files/stub.exe", digest), "",
       std::string(updateText::userInfo), std::nullopt},
      {"otherhost", manifest("1.3.0", "https://127.0.0.1:" + port + "/files/stub.exe", digest), "",
       std::string(updateText::wrongHost), std::nullopt},
      {"capitals", manifest("1.3.0", "https://LOCALHOST:" + port + "/files/stub.exe", digest), "", "",
       UpdateInfo{"1.3.0", "https://LOCALHOST:" + port + "/files/stub.exe", digest, "Исправления"}},
      {"digest63", manifest("1.3.0", good, std::string(63, 'a')), "", std::string(updateText::missingDigest),
       std::nullopt},
      {"digestspaces", manifest("1.3.0", good, "  " + std::string(64, 'A') + " "), "", "",
       UpdateInfo{"1.3.0", good, digest, "Исправления"}},
      {"current", manifest("1.2.0", good, digest), "", "", std::nullopt},
      {"big", big, "", std::string(updateText::badManifest), std::nullopt},
      {"malformed", R"({"windows_version": "1.3.0", )", "", std::string(updateText::badManifest),
       std::nullopt},
      {"cut", manifest("1.3.0", good, digest), "/cut/cut.json", std::string(updateText::badManifest),
       std::nullopt},
      {"404", "", "/status/404", "сервер обновлений вернул HTTP 404", std::nullopt},
      {"500", "", "/status/500", "сервер обновлений вернул HTTP 500", std::nullopt},
      {"redirect", manifest("1.3.0", good, digest), "/redirect/redirect.json",
       "сервер обновлений вернул HTTP 302", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.served.empty()) {
      serve(c.name + ".json", bytesOf(c.served));
    }
    RecordingPlatform platform;
    const CheckResult result = checkForWindowsUpdateAt(
        platform, platform.now() + checkDeadline, url(c.path.empty() ? "/files/" + c.name + ".json" : c.path),
        appVersion, "amd64", false);
    EXPECT_EQ(result.error.value_or(""), c.error);
    EXPECT_EQ(result.update, c.update);
  }
}

// The request carries the User-Agent; the program adds no header of its own.
TEST_F(UpdateHttpsTest, CheckSendsTheUserAgentAndNothingElse) {
  RecordingPlatform platform;
  const CheckResult result = checkForWindowsUpdateAt(platform, platform.now() + checkDeadline,
                                                     url("/headers"), appVersion, "amd64", false);
  ASSERT_TRUE(result.update) << result.error.value_or("");
  EXPECT_THAT(result.update->Notes, HasSubstr("User-Agent: Zemvo/" + std::string(appVersion)));
  std::set<std::string> names;
  std::istringstream lines(result.update->Notes);
  for (std::string line; std::getline(lines, line);) {
    names.insert(line.substr(0, line.find(':')));
  }
  // Host and Connection are WinHTTP's own.
  EXPECT_EQ(names, (std::set<std::string>{"Connection", "Host", "User-Agent"}));
}

// A server that never answers costs the check its 15-second time-out and holds up nothing else.
TEST_F(UpdateHttpsTest, ServerThatNeverAnswersTimesOutAlone) {
  serve("alongside.json", bytesOf(manifest("1.3.0", url("/files/stub.exe"), std::string(64, 'b'))));
  std::atomic<bool> hangReturned{false};
  const auto start = std::chrono::steady_clock::now();
  auto hanging = std::async(std::launch::async, [&] {
    RecordingPlatform platform;
    CheckResult result = checkForWindowsUpdateAt(platform, platform.now() + checkDeadline, url("/hang"),
                                                 appVersion, "amd64", false);
    hangReturned = true;
    return result;
  });
  std::this_thread::sleep_for(500ms);  // the hanging request is under way
  RecordingPlatform other;
  const CheckResult alongside = checkForWindowsUpdateAt(
      other, other.now() + checkDeadline, url("/files/alongside.json"), appVersion, "amd64", false);
  EXPECT_TRUE(alongside.update) << alongside.error.value_or("");
  EXPECT_FALSE(hangReturned) << "the check alongside waited for the hanging one";

  const CheckResult hung = hanging.get();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("a check against a silent server ended after %.1f s\n", seconds);
  EXPECT_EQ(hung.error.value_or(""), updateText::serverUnavailable);
  EXPECT_FALSE(hung.update);
}

// --- the download's own time limits (the deadline is given short here) ----------

TEST_F(UpdateHttpsTest, DownloadEndsAtItsDeadline) {
  struct Case {
    std::string name;
    std::string url;
    std::string error;
    std::chrono::seconds deadline;
  };
  // The trickle's deadline leaves room for the handshake and the headers on a loaded machine: the body
  // comes a byte every half second and cannot be over within it.
  const Case cases[] = {
      {"no answer after the request", url("/hang"), std::string(updateText::downloadFailed), 2s},
      {"no TLS handshake", "https://localhost:" + silentPort + "/x.exe",
       std::string(updateText::downloadFailed), 2s},
      {"a body that trickles", url("/trickle/stub.exe"), std::string(updateText::readFailed), 8s},
  };
  const fs::path dir = freshInstall("deadline");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    const auto start = std::chrono::steady_clock::now();
    const MaybeError error = downloadVerifiedWindowsUpdate(platform, platform.now() + c.deadline, "amd64",
                                                           dir / "Zemvo-1.3.0.tmp.exe", "1.3.0", c.url,
                                                           digestOf(stub), "", std::nullopt);
    std::printf("%s: ended after %.1f s\n", c.name.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(error.value_or(""), c.error);
  }
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe"));
}

// --- installation ----------------------------------------------------------------

// Waits up to 20 s for the started program to record its arguments (the file appears whole).
std::string startedWith(const fs::path& exe) {
  const fs::path args = fs::path(exe) += ".args";
  for (int i = 0; i < 200 && !fs::exists(args); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  const Bytes bytes = readAll(args);
  return std::string(bytes.begin(), bytes.end());
}

struct Installed {
  std::vector<Box> boxes;
  int quits = 0;
  int requests = 0;
  std::vector<fs::path> written;
};

// Installs as a development build (no key pinned) unless given a key.
Installed install(const fs::path& exe, const UpdateInfo& update,
                  const std::function<void(RecordingPlatform&)>& prepare = {},
                  std::optional<ReleaseKey> releaseKey = std::nullopt) {
  UpdateState state;
  state.pendingUpdate = update;
  RecordingPlatform platform;
  if (prepare) {
    prepare(platform);
  }
  applyUpdateFlow(false, UpdateEnv{state, platform, exe, "amd64", releaseKey});
  EXPECT_EQ(state.updateRunning.load(), 0u);
  EXPECT_EQ(readPendingUpdate(state), update) << "an installation never changes the pending update";
  return {platform.boxes, platform.quits, platform.requests, platform.written};
}

// True when the log of flushes holds the file (compared by its folder and name: the log has Unix paths).
bool flushedToDisk(const fs::path& file) {
  std::ifstream log(fsyncLog);
  for (std::string line; std::getline(log, line);) {
    const fs::path flushed(line);
    if (flushed.filename() == file.filename() &&
        flushed.parent_path().filename() == file.parent_path().filename()) {
      return true;
    }
  }
  return false;
}

TEST_F(UpdateHttpsTest, InstallsSwapsAndStartsTheNewProgram) {
  ASSERT_FALSE(fsyncLog.empty()) << "run through tests/update/run.sh";
  const fs::path dir = freshInstall("success");
  writeAll(dir / "Zemvo.exe.old", bytesOf("left over from an earlier update"));
  const std::string stubURL = url("/files/stub.exe?channel=stable");
  // A crash right after the swap must not leave a program whose bytes never reached the disk.
  bool flushedBeforeSwap = false;
  const Installed result =
      install(dir / "Zemvo.exe", {"1.3.0", stubURL, digestOf(stub), ""}, [&](RecordingPlatform& platform) {
        platform.afterWrite = [&](const fs::path& file) { flushedBeforeSwap = flushedToDisk(file); };
      });

  EXPECT_TRUE(flushedBeforeSwap);
  EXPECT_THAT(result.boxes, IsEmpty());
  EXPECT_EQ(result.quits, 1);
  EXPECT_THAT(result.written, ElementsAre(dir / "Zemvo-1.3.0.tmp.exe"));
  EXPECT_EQ(startedWith(dir / "Zemvo.exe"), "--after-update\n");
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe", "Zemvo.exe.args", "Zemvo.exe.old"));
  EXPECT_EQ(readAll(dir / "Zemvo.exe"), stub);
  EXPECT_EQ(readAll(dir / "Zemvo.exe.old"), bytesOf("old program"));
  const auto requests = requestsFor("/files/stub.exe?channel=stable&v=1.3.0 |");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0], HasSubstr("| User-Agent: Zemvo/" + std::string(appVersion)));
}

// Slashes, backslashes and colons in the version cannot move the download out of the program's folder.
TEST_F(UpdateHttpsTest, VersionWithSlashesStaysBesideTheProgram) {
  const fs::path dir = freshInstall("slashes");
  const std::string version = "1.3.0/../..\\x:y";
  const Installed result = install(dir / "Zemvo.exe", {version, url("/files/stub.exe"), digestOf(stub), ""});

  EXPECT_THAT(result.boxes, IsEmpty());
  EXPECT_THAT(result.written, ElementsAre(dir / "Zemvo-1.3.0_.._.._x_y.tmp.exe"));
  EXPECT_EQ(startedWith(dir / "Zemvo.exe"), "--after-update\n");
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe", "Zemvo.exe.args", "Zemvo.exe.old"));
  EXPECT_THAT(filesIn(work), ::testing::Not(::testing::Contains(HasSubstr(".tmp.exe"))));
  EXPECT_EQ(requestsFor("/files/stub.exe?v=1.3.0%2F..%2F..%5Cx%3Ay |").size(), 1u);
}

TEST_F(UpdateHttpsTest, FailedDownloadsLeaveTheProgramAlone) {
  const Bytes i386 = PEImage().machine(0x14C).bytes();
  const Bytes pe32 = PEImage().magic(0x10B).bytes();
  const Bytes arm64 = PEImage().machine(0xAA64).bytes();
  Bytes shortMZ(200, 0);
  shortMZ[0] = 'M';
  shortMZ[1] = 'Z';
  serve("i386.exe", i386);
  serve("pe32.exe", pe32);
  serve("arm64.exe", arm64);
  serve("short.exe", shortMZ);
  wchar_t self[MAX_PATH] = {};
  const Bytes console = readAll(fs::path(std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH))));
  serve("console.exe", console);
  const std::size_t over = downloadBodyLimit + 1;

  struct Case {
    std::string name;
    std::string path;
    std::string digest;
    std::string message;
    bool written;  // written, then deleted by the header check
  };
  const Case cases[] = {
      {"closed mid-body", "/cut/stub.exe", digestOf(stub), std::string(updateText::readFailed), false},
      {"digest mismatch", "/files/stub.exe", digestOf(bytesOf("something else")),
       std::string(updateText::digestMismatch), false},
      // Letter case is ignored: this download gets past the digest to the header check.
      {"digest in capitals", "/files/short.exe", upper(digestOf(shortMZ)), std::string(updateText::notExe),
       true},
      {"digest of 63 digits", "/files/stub.exe", std::string(63, 'a'), std::string(updateText::badDigest),
       false},
      {"over 40 MiB", "/big/" + std::to_string(over), digestOf(Bytes(over, 'a')),
       std::string(updateText::digestMismatch), false},
      {"status 404", "/status/404", digestOf(stub), "сервер вернул HTTP 404 при скачивании", false},
      {"200-byte MZ", "/files/short.exe", digestOf(shortMZ), std::string(updateText::notExe), true},
      {"32-bit", "/files/pe32.exe", digestOf(pe32), std::string(updateText::notPE32Plus), true},
      {"i386", "/files/i386.exe", digestOf(i386), "неверная архитектура EXE: 0x14c", true},
      {"console", "/files/console.exe", digestOf(console), std::string(updateText::notGUI), true},
      {"ARM64", "/files/arm64.exe", digestOf(arm64), "неверная архитектура EXE: 0xaa64", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = freshInstall("failed");
    const Installed result = install(dir / "Zemvo.exe", {"1.3.0", url(c.path), c.digest, ""});
    EXPECT_THAT(result.boxes, ElementsAre(errorBox(c.message)));
    EXPECT_EQ(result.quits, 0);
    EXPECT_EQ(result.written.size(), c.written ? 1u : 0u);
    EXPECT_EQ(result.requests, c.message == updateText::badDigest ? 0 : 1)
        << "nothing is sent for a bad digest";
    EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe"));
    EXPECT_EQ(readAll(dir / "Zemvo.exe"), bytesOf("old program"));
  }
}

// The executable cannot be moved aside: nothing changes and the download is deleted.
TEST_F(UpdateHttpsTest, SwapRefusedAtTheFirstMove) {
  const fs::path dir = freshInstall("firstmove");
  fs::create_directories(dir / "Zemvo.exe.old");
  writeAll(dir / "Zemvo.exe.old" / "keep", bytesOf("x"));
  const Installed result = install(dir / "Zemvo.exe", {"1.3.0", url("/files/stub.exe"), digestOf(stub), ""});

  EXPECT_THAT(result.boxes, ElementsAre(errorBox(windowsErrorText(ERROR_ACCESS_DENIED))));
  EXPECT_EQ(result.quits, 0);
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe", "Zemvo.exe.old"));
  EXPECT_EQ(readAll(dir / "Zemvo.exe"), bytesOf("old program"));
}

// The download cannot take the executable's place: the executable is moved back under its own name.
TEST_F(UpdateHttpsTest, SwapRefusedAtTheSecondMoveMovesTheProgramBack) {
  const fs::path dir = freshInstall("secondmove");
  win::UniqueKernelHandle holder;
  const Installed result = install(
      dir / "Zemvo.exe", {"1.3.0", url("/files/stub.exe"), digestOf(stub), ""}, [&](RecordingPlatform& p) {
        // Another program keeps the download open without sharing its deletion.
        p.afterWrite = [&](const fs::path& file) {
          HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          holder.reset(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
        };
      });
  ASSERT_TRUE(holder);
  holder.reset();

  EXPECT_THAT(result.boxes, ElementsAre(errorBox(windowsErrorText(ERROR_SHARING_VIOLATION))));
  EXPECT_EQ(result.quits, 0);
  // The download could not be deleted while it was held open.
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo-1.3.0.tmp.exe", "Zemvo.exe"));
  EXPECT_EQ(readAll(dir / "Zemvo.exe"), bytesOf("old program"));
}

TEST_F(UpdateHttpsTest, UnknownProgramPathInstallsNothing) {
  const fs::path dir = freshInstall("unknown");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const Installed result = install(fs::path(), {"1.3.0", url("/files/stub.exe"), digestOf(stub), ""});
  fs::current_path(before);

  EXPECT_THAT(result.boxes, ElementsAre(errorBox(unknownProgramPathText)));
  EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe"));
}

// A second installation while one runs returns at once, showing and fetching nothing.
TEST_F(UpdateHttpsTest, SecondInstallWhileOneRunsDoesNothing) {
  const fs::path dir = freshInstall("second");
  UpdateState state;
  state.pendingUpdate = UpdateInfo{"1.3.0", url("/slow/2/stub.exe"), digestOf(stub), ""};
  std::promise<void> requestStarted;
  RecordingPlatform first;
  first.beforeRequest = [&] { requestStarted.set_value(); };
  auto running = std::async(std::launch::async, [&] {
    applyUpdateFlow(false, UpdateEnv{state, first, dir / "Zemvo.exe", "amd64", std::nullopt});
  });
  requestStarted.get_future().wait();

  RecordingPlatform second;
  applyUpdateFlow(false, UpdateEnv{state, second, dir / "Zemvo.exe", "amd64", std::nullopt});
  EXPECT_EQ(second.requests, 0);
  EXPECT_THAT(second.boxes, IsEmpty());
  EXPECT_EQ(state.updateRunning.load(), 1u) << "the first installation was still running";

  running.get();
  EXPECT_THAT(first.boxes, IsEmpty());
  EXPECT_EQ(first.quits, 1);
  EXPECT_EQ(startedWith(dir / "Zemvo.exe"), "--after-update\n");
  EXPECT_EQ(readAll(dir / "Zemvo.exe"), stub);
}

// --- the key this build pins ------------------------------------------------------

// The check and the installation of a build that pins a key, with signatures made by
// openssl (scripts/sign_update.py) and verified by BCrypt: only the pinned key's signature
// over the stub installs; every other is refused with its message and nothing written.
TEST_F(UpdateHttpsTest, OnlyTheReleaseKeysSignatureInstalls) {
  const std::optional<ReleaseKey> key = pinnedReleaseKey();
  ASSERT_TRUE(key) << "the test build pins a key";
  ASSERT_FALSE(stubSignature.empty());
  ASSERT_NE(stubSignature, otherKeySignature);
  struct Case {
    std::string name;
    std::optional<std::string> signature;  // none: no "windows_signature" at all
    std::string checkError;                // the check refuses the manifest
    std::string installError;              // the installation refuses the download
  };
  const Case cases[] = {
      {"signed", stubSignature, "", ""},
      {"unsigned", std::nullopt, std::string(updateText::missingSignature), ""},
      {"empty signature", "", std::string(updateText::missingSignature), ""},
      {"truncated", stubSignature.substr(0, 86), std::string(updateText::badSignature), ""},
      {"hexadecimal", std::string(128, 'f'), std::string(updateText::badSignature), ""},
      {"another key", otherKeySignature, "", std::string(updateText::signatureMismatch)},
      {"another file", otherFileSignature, "", std::string(updateText::signatureMismatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = manifest("1.3.0", url("/files/stub.exe"), digestOf(stub));
    if (c.signature) {
      body.pop_back();
      body += R"(, "windows_signature": {"Zemvo-Windows-amd64.exe": ")" + *c.signature + R"("}})";
    }
    serve("signed.json", bytesOf(body));
    const std::size_t downloadsBefore = requestsFor("/files/stub.exe?v=").size();
    RecordingPlatform checking;
    const CheckResult checked = checkForWindowsUpdateAt(checking, checking.now() + checkDeadline,
                                                        url("/files/signed.json"), appVersion, "amd64", true);
    EXPECT_EQ(checked.error.value_or(""), c.checkError);
    const fs::path dir = freshInstall("signed " + c.name);
    if (checked.update) {
      const Installed result = install(dir / "Zemvo.exe", *checked.update, {}, key);
      if (c.installError.empty()) {
        EXPECT_THAT(result.boxes, IsEmpty());
        EXPECT_EQ(result.quits, 1);
        EXPECT_EQ(readAll(dir / "Zemvo.exe"), stub);
        EXPECT_EQ(startedWith(dir / "Zemvo.exe"), "--after-update\n");
        continue;
      }
      EXPECT_THAT(result.boxes, ElementsAre(errorBox(c.installError)));
      EXPECT_EQ(result.quits, 0);
      EXPECT_THAT(result.written, IsEmpty());
      EXPECT_EQ(requestsFor("/files/stub.exe?v=").size(), downloadsBefore + 1);
    } else {
      EXPECT_EQ(requestsFor("/files/stub.exe?v=").size(), downloadsBefore) << "nothing downloaded";
    }
    EXPECT_THAT(filesIn(dir), ElementsAre("Zemvo.exe"));
    EXPECT_EQ(readAll(dir / "Zemvo.exe"), bytesOf("old program"));
  }
}

}  // namespace
}  // namespace zemvo
