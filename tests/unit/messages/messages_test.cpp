/*
 * Checks the texts shown to users: catalogue messages, string table entries and system error
 * texts, and how error numbers map to them. The fixture picks the language through environment
 * variables, which the lookups read at each call, so one test can switch languages midway. Errno
 * values, resolver errors and Win32 codes share one number space, and several tests make sure each
 * still gets its own text.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstdlib>

#include "messages/message_table.h"
#include "messages/messages.h"
#include "platform/systemd_units.h"
#include "platform/win32_error.h"

namespace {

// Sets the locale variables for one test and restores English afterwards.
class Language : public ::testing::Test {
 protected:
  // LC_ALL outranks LC_MESSAGES and LANG, so setting it alone decides the language whatever the
  // environment of the run holds.
  void UseLocale(const char* name) { setenv("LC_ALL", name, 1); }
  void TearDown() override { setenv("LC_ALL", "C.UTF-8", 1); }
  void SetUp() override { UseLocale("C.UTF-8"); }
};

using Catalogue = Language;

}  // namespace

// An empty last insert leaves a break at the end, which is trimmed, as are the three after the
// record text. The single "\n" inside that record stays. An unknown id gives an empty text, not an
// error.
TEST_F(Catalogue, CleanUpCollapsesDoubledBreaksAndTrimsTheEnd) {
  struct Case {
    std::uint32_t id;
    std::vector<std::string> inserts;
    const char* expected;
  } cases[] = {
      {resources::kMsgConnectError, {"ctl:22", "Connection refused"}, "ctl:22 connect error.\r\nConnection refused"},
      {resources::kMsgLoginError,
       {"ctl", "admin", "auth failed"},
       "To ctl failed to log in as the admin user.\r\nauth failed"},
      {resources::kMsgConfigReadError, {"/c/server.yml", ""}, "/c/server.yml config file read error."},
      {resources::kMsgRecordError, {"VornDate : d\ntext\r\n\r\n\r\n"}, "VornDate : d\ntext"},
      {resources::kMsgServiceStarted, {"Tidewatch"}, "Tidewatch Service Started."},
      {0x12345678, {"x"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCatalogueMessageA(c.id, c.inserts), c.expected) << std::hex << c.id;
}

TEST_F(Language, LocaleChoosesTheTexts) {
  // An empty expected text means it is not compared. For "ja" the test asks only that the result
  // differs from the English one. German has no texts of its own here and gets English.
  struct Case {
    const char* locale;
    std::string started;
    std::string notFound;
  } cases[] = {
      {"ja_JP.UTF-8",
       "Tidewatch \xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9\xE3\x82\x92\xE9\x96\x8B\xE5\xA7\x8B"
       "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",
       "key "
       "\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"},
      {"ja", "", ""},
      {"en_US.UTF-8", "Tidewatch Service Started.", "key not found."},
      {"de_DE.UTF-8", "Tidewatch Service Started.", "key not found."},
  };
  for (const auto& c : cases) {
    UseLocale(c.locale);
    const std::string started = FormatCatalogueMessageA(resources::kMsgServiceStarted, {"Tidewatch"});
    if (!c.started.empty()) {
      EXPECT_EQ(started, c.started) << c.locale;
    }
    if (!c.notFound.empty()) {
      EXPECT_EQ(LoadResourceMessageA(113, "key"), c.notFound) << c.locale;
    }
    if (std::string(c.locale) == "ja") {
      EXPECT_NE(started, "Tidewatch Service Started.");
    }
  }
}

TEST_F(Language, LanguageFallsThroughTheVariablesInOrder) {
  // LC_ALL has to go first, or it would hide the two variables under test.
  unsetenv("LC_ALL");
  // An empty LC_MESSAGES counts as not set, so LANG decides and gives Japanese. Once it holds
  // en_US below, it wins over LANG, which is still Japanese.
  setenv("LC_MESSAGES", "", 1);
  setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(platform::CurrentUiLanguage(), platform::UiLanguage::Japanese);
  setenv("LC_MESSAGES", "en_US.UTF-8", 1);
  EXPECT_EQ(platform::CurrentUiLanguage(), platform::UiLanguage::English);
  // TearDown restores only LC_ALL, so these two are cleared here to keep them from later tests.
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}

TEST_F(Catalogue, StringTableInserts) {
  EXPECT_EQ(LoadResourceMessageA(115, "white_filters", 256),
            "white_filters setting is greater than the number of upper limit of the filter (256).");
  // The number is written as eight hex digits with leading zeros, while 256 above stays decimal.
  EXPECT_EQ(LoadResourceMessageA(101, "WSAStartup", "text", 0x2751u), "WSAStartup API failed text(0x00002751)");
  EXPECT_EQ(LoadResourceMessageA(119, "readlog -a"), "readlog -a Command Execution Result:\n");
  // An insert is not searched for placeholders again: its own "{0}" stays as text.
  EXPECT_EQ(LoadResourceMessageA(114, "50% {0}"), "50% {0} File Not Exist.");
  EXPECT_EQ(LoadResourceMessageA(100), "");
  EXPECT_EQ(LoadResourceMessageA(114), "");  // the insert is missing
}

TEST_F(Language, ResolverFailuresHaveSystemTexts) {
  struct Case {
    int eai;
    std::uint32_t code;
    // nullptr means that only some text is required, because the wording is not fixed here.
    const char* text;
  } cases[] = {
      {EAI_NONAME, platform::kWsaHostNotFound, "No such host is known."},
      {EAI_AGAIN, platform::kWsaTryAgain, nullptr},
      {EAI_FAIL, platform::kWsaNoRecovery, "A non-recoverable error occurred during a database lookup."},
      {EAI_NODATA, platform::kWsaNoData, nullptr},
      {EAI_MEMORY, ENOMEM, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ResolverErrorCode(c.eai), c.code) << c.eai;
    const std::string text = SystemErrorTextA(c.code);
    EXPECT_FALSE(text.empty()) << c.code;
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// An errno value keeps its own text where a Win32 code has the same number: the
// service manager's EIO (5) is no "Access is denied.".
TEST_F(Language, ErrnoValuesAndWin32CodesStayApart) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {EIO, "Input/output error"},          {EUSERS, "Too many users"},    {ENOMEDIUM, "No medium found"},
      {ECONNREFUSED, "Connection refused"}, {EACCES, "Access is denied."}, {EPERM, "Access is denied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // AccessErrorCode turns only EACCES and EPERM into the Win32 access code; the others keep
    // their errno meaning.
    EXPECT_EQ(SystemErrorTextA(platform::AccessErrorCode(c.error)), c.text);
  }
  EXPECT_EQ(platform::ErrnoCode(ECONNREFUSED), static_cast<std::uint32_t>(ECONNREFUSED));
  EXPECT_EQ(SystemErrorTextA(platform::kErrorAccessDenied), "Access is denied.");
}

TEST_F(Language, SystemErrorTexts) {
  EXPECT_EQ(SystemErrorTextA(1063), "The service process could not connect to the service controller.");
  EXPECT_EQ(SystemErrorTextA(1060), "The specified service does not exist as an installed service.");
  EXPECT_EQ(SystemErrorTextA(ECONNREFUSED), "Connection refused");
  // As an unsigned number -18 becomes 0xFFFFFFEE, which no table knows, so the text is empty, as
  // for 99999.
  EXPECT_EQ(SystemErrorTextA(static_cast<std::uint32_t>(-18)), "");  // an SSH library code
  EXPECT_EQ(SystemErrorTextA(99999), "");
  // The service manager texts follow the language too, so 1073 is read in Japanese.
  UseLocale("ja_JP.UTF-8");
  EXPECT_EQ(SystemErrorTextA(1073),
            "\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\x95\xE3\x82\x8C\xE3\x81\x9F\xE3\x82\xB5\xE3\x83"
            "\xBC\xE3\x83\x93\xE3\x82\xB9\xE3\x81\xAF\xE6\x97\xA2\xE3\x81\xAB\xE5\xAD\x98\xE5"
            "\x9C\xA8\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82");
}

// On Linux ECONNREFUSED is 111, which is 0x6f, and 1060 is 0x424; both are padded to eight
// lower-case digits. A code without a text still gives its number, so the result is never empty.
TEST_F(Language, SystemErrorCodeTextsEndWithEightHexDigits) {
  EXPECT_EQ(SystemErrorCodeTextA(ECONNREFUSED), "Connection refused(0x0000006f)");
  EXPECT_EQ(SystemErrorCodeTextA(1060), "The specified service does not exist as an installed service.(0x00000424)");
  EXPECT_EQ(SystemErrorCodeTextA(0xABCDEF01u), "(0xabcdef01)");  // no system text
}
