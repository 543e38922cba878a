/*
 * Checks the platform-independent tray logic against literal expected values: the choice of state,
 * the theme and size rules, the key and file names, the tooltip cut and the icon cache. The cache
 * is driven through lambdas that append to one log, so the number and the order of creations are
 * both compared. The last test reads the embedded images and looks only at their PNG headers, so
 * no window or shell is needed.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/embedded_icons.h"

namespace zemvo {
namespace {

TEST(TrayState, FlashThenPausedThenUpdateThenActive) {
  struct Case {
    bool flash, pause, update;
    std::string_view state;
    std::string tooltip;
  };
  const std::string active = "Zemvo v1.2.0 — активен";
  // Rows with several flags set prove the precedence: all three give "flash", while pause and
  // update together give "paused".
  const Case cases[] = {
      {false, false, false, "active", active},
      {true, false, false, "flash", active},
      {true, true, true, "flash", active},  // a flash while paused says "active"
      {false, true, true, "paused", "Zemvo — на паузе"},
      {false, false, true, "update", "Zemvo — доступно обновление"},
  };
  for (const auto& c : cases) {
    const TrayState s = chooseTrayState(c.flash, c.pause, c.update, "1.2.0");
    EXPECT_EQ(s.name, c.state);
    EXPECT_EQ(s.tooltip, c.tooltip);
  }
}

TEST(TrayIcon, ThemeSizeKeyAndFileNames) {
  EXPECT_EQ(themeName(1u), "light");
  // 0 and 2 show that the rule is "equal to 1" and not "non-zero"; the empty optional is the case
  // of no readable value.
  for (const auto value :
       {std::optional<std::uint32_t>{0u}, std::optional<std::uint32_t>{2u}, std::optional<std::uint32_t>{}}) {
    EXPECT_EQ(themeName(value), "dark");
  }
  EXPECT_EQ(iconSizeFromMetric(20), 20);
  EXPECT_EQ(iconSizeFromMetric(0), 32);
  EXPECT_EQ(iconSizeFromMetric(-4), 32);
  EXPECT_EQ(iconKey("dark", "active", 20), "dark_active_20");
  EXPECT_EQ(iconFile("light", "update"), "icons/light_update.png");
}

TEST(TrayIcon, TooltipIsCutAfter127UnitsAndEndsInZeros) {
  const auto shortTip = tooltipUnits("Zemvo — на паузе");
  EXPECT_EQ(std::u16string(shortTip.data()), u"Zemvo — на паузе");
  EXPECT_EQ(shortTip.back(), 0);

  // 200 units of input leave 127 in the array, so index 127, the last one, stays zero and data()
  // can be read as a terminated string.
  const auto longTip = tooltipUnits(std::string(200, 'x'));
  EXPECT_EQ(std::u16string(longTip.data()), std::u16string(127, u'x'));
  EXPECT_EQ(longTip[127], 0);
}

TEST(IconCache, CreatesEachKeyOnceFallsBackUncachedAndDestroysInCreationOrder) {
  IconCache cache;
  std::vector<std::string> log;
  // Handles count up from 100, so a returned number tells which creation made it: 100 for the
  // first success, 101 for the second.
  IconHandle next = 100;
  auto create = [&] {
    log.push_back("create");
    return next++;
  };
  auto fail = [&] {
    log.push_back("create failed");
    return IconHandle{0};
  };
  auto fallback = [&] {
    log.push_back("fallback");
    return IconHandle{7};
  };

  EXPECT_EQ(cache.load("dark_active_16", create, fallback), 100u);
  EXPECT_EQ(cache.load("dark_active_16", create, fallback), 100u);
  EXPECT_EQ(cache.load("dark_missing_16", fail, fallback), 7u);
  EXPECT_EQ(cache.load("dark_missing_16", fail, fallback), 7u);     // tried again, not cached
  EXPECT_EQ(cache.load("dark_active_20", create, fallback), 101u);  // a DPI change adds a key
  // The second load of "dark_active_16" leaves no entry, while each load of the missing key logs
  // both a failure and a fallback.
  EXPECT_EQ(log, (std::vector<std::string>{"create", "create failed", "fallback", "create failed", "fallback",
                                           "create"}));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"dark_active_16", "dark_active_20"}));

  std::vector<IconHandle> destroyed;
  cache.destroyAll([&](IconHandle h) { destroyed.push_back(h); });
  EXPECT_EQ(destroyed, (std::vector<IconHandle>{100, 101}));  // never the shared fallback
  EXPECT_TRUE(cache.keys().empty());
}

TEST(TrayImages, EightEmbedded64x64RgbaPngs) {
  for (const char* theme : {"dark", "light"}) {
    for (const char* state : {"active", "flash", "paused", "update"}) {
      const auto bytes = embeddedTrayIcon(iconFile(theme, state));
      ASSERT_TRUE(bytes.has_value()) << theme << state;
      // The 8 signature bytes and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum)
      // make 33 bytes, so the indexes up to 25 are in range.
      ASSERT_GT(bytes->size(), 33u);
      const auto* b = bytes->data();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b) + 1, 3), "PNG");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b) + 12, 4), "IHDR");
      // PNG integers are big-endian, so b[16] is the highest byte: 0, 0, 0, 64 gives 64.
      EXPECT_EQ((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19], 64);  // width
      EXPECT_EQ((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23], 64);  // height
      EXPECT_EQ(b[24], 8);                                                  // bits per channel
      EXPECT_EQ(b[25], 6);                                                  // RGBA
    }
  }
  EXPECT_FALSE(embeddedTrayIcon("icons/dark_missing.png").has_value());
}

}  // namespace
}  // namespace zemvo
