/*
 * Tests setAutostart and isAutostartEnabled against the real Run key of the current user. The
 * fixture saves the value and win::exePath, starts each test without the value, and puts both back
 * afterwards. The helpers read and write the value through the registry API directly, so the tests
 * compare stored types and bytes without relying on the functions under test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "win/process.h"
#include "tray/autostart_win.h"

namespace zemvo {
namespace {

constexpr const wchar_t* runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value exactly as stored, with its type, so that the fixture can put back even one that is not
// a string.
struct RawValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

// Asks for the size first, then for the data. RRF_NOEXPAND keeps a REG_EXPAND_SZ value in its
// stored form; expanded, it would be restored as different text. An absent value and a failed read
// both give nullopt.
std::optional<RawValue> readRaw() {
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, runKey, L"Zemvo", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawValue value{type, std::vector<BYTE>(size)};
  if (RegGetValueW(HKEY_CURRENT_USER, runKey, L"Zemvo", RRF_RT_ANY | RRF_NOEXPAND, &type, value.bytes.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call sets size to the bytes it returned, so anything beyond them is dropped before
  // comparing.
  value.bytes.resize(size);
  return value;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeRaw(DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, runKey, L"Zemvo", type, data, size), ERROR_SUCCESS);
}

void writeString(const std::wstring& text) {
  // The size is in bytes and includes the terminating zero: 1023 units give 1024 * 2 = 2048.
  writeRaw(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Keeps the prefix's Run value and exePath as they were before the test.
class RunValueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving must come before the delete. The result of the delete is ignored, because the value
    // may well be absent.
    saved_ = readRaw();
    savedExe_ = win::exePath;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, L"Zemvo");
  }
  void TearDown() override {
    win::exePath = savedExe_;
    // Deleting first covers the case where nothing was saved: whatever the test wrote is gone, and
    // the value stays absent as before.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, L"Zemvo");
    if (saved_) {
      writeRaw(saved_->type, saved_->bytes.data(), static_cast<DWORD>(saved_->bytes.size()));
    }
  }

 private:
  std::optional<RawValue> saved_;
  std::filesystem::path savedExe_;
};

// The bytes expected in the registry for a string, with its terminating zero.
std::vector<BYTE> utf16Bytes(const std::wstring& text) {
  const auto* first = reinterpret_cast<const BYTE*>(text.c_str());
  return {first, first + (text.size() + 1) * sizeof(wchar_t)};
}

using AutostartWin = RunValueFixture;

TEST_F(AutostartWin, OnWritesExactlyTheQuotedPathAndOffDeletesIt) {
  // A path with spaces and Cyrillic letters («Программы»).
  win::exePath = L"C:\\\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B\\Zemvo App\\Zemvo.exe";
  EXPECT_FALSE(isAutostartEnabled());

  setAutostart(true);
  const auto written = readRaw();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->type, static_cast<DWORD>(REG_SZ));
  // The quoted path and one terminating zero, nothing after it.
  EXPECT_EQ(written->bytes, utf16Bytes(L"\"" + win::exePath.native() + L"\""));
  EXPECT_TRUE(isAutostartEnabled());

  setAutostart(false);
  EXPECT_FALSE(readRaw().has_value());
  EXPECT_FALSE(isAutostartEnabled());
  setAutostart(false);  // already gone: nothing to do, nothing reported
  EXPECT_FALSE(readRaw().has_value());
}

TEST_F(AutostartWin, AnyStringThatFitsTheReadBufferReadsAsOn) {
  struct Case {
    const char* what;
    std::wstring data;
    bool on;
  };
  // The limit is in bytes with the zero counted, so one unit more turns the answer to off. The
  // empty string reads as on because only type and size matter, not the content.
  const Case cases[] = {
      {"another copy's path", L"\"D:\\Other\\Zemvo.exe\"", true},
      {"an empty string", L"", true},
      {"1023 units and the zero: 2048 bytes, the whole buffer", std::wstring(1023, L'x'), true},
      {"1024 units and the zero: 2050 bytes", std::wstring(1024, L'x'), false},
      {"5000 units", std::wstring(5000, L'x'), false},
  };
  for (const Case& c : cases) {
    writeString(c.data);
    EXPECT_EQ(isAutostartEnabled(), c.on) << c.what;
  }
  const DWORD number = 1;
  // Four bytes would fit the buffer; it is the type that makes this read as off.
  writeRaw(REG_DWORD, &number, sizeof(number));
  EXPECT_FALSE(isAutostartEnabled()) << "a DWORD";
}

TEST_F(AutostartWin, ATooLongValueIsRewrittenByTheToggle) {
  win::exePath = L"C:\\Zemvo\\Zemvo.exe";
  writeString(std::wstring(3000, L'x'));
  ASSERT_FALSE(isAutostartEnabled());
  // The menu's toggle: the opposite of what the registry reads as now.
  setAutostart(!isAutostartEnabled());
  const auto written = readRaw();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->bytes, utf16Bytes(L"\"C:\\Zemvo\\Zemvo.exe\""));
  EXPECT_TRUE(isAutostartEnabled());
}

// What isAutostartEnabled relies on: a value longer than the buffer is refused
// without a byte written past the size given.
TEST_F(AutostartWin, ALongValueIsRefusedWithoutWritingPastTheBuffer) {
  writeString(std::wstring(3000, L'x'));
  // The guard lies directly behind the buffer, so a write past the end would replace its '#'
  // units. The stored value takes 3001 * 2 = 6002 bytes against a buffer of 2048.
  struct Guarded {
    std::array<wchar_t, 1024> buffer;
    std::array<wchar_t, 1024> guard;
  } area{};
  area.guard.fill(L'#');
  DWORD type = 0;
  // The size passed is in bytes, not in wchar_t units.
  DWORD size = sizeof(area.buffer);
  EXPECT_EQ(
      RegGetValueW(HKEY_CURRENT_USER, runKey, L"Zemvo", RRF_RT_REG_SZ, &type, area.buffer.data(), &size),
      ERROR_MORE_DATA);
  for (const wchar_t unit : area.guard) {
    ASSERT_EQ(unit, L'#');
  }
}

}  // namespace
}  // namespace zemvo
