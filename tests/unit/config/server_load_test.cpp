/*
 * Checks how server.yml is read into a CConf record and which message each bad value produces.
 * Most tests build a document with one or two keys changed, load it through a manager and look at
 * the result, the message and the record. A password may come as plain text or already encrypted;
 * either way the record holds only the encrypted text, so the helpers encrypt and decrypt with a
 * PasswordCipher of their own. Validate can also be called on a record that no file produced.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/password_cipher.h"
#include "tests/support/text.h"
#include "tests/unit/config/server_test_support.h"

using servertest::Folder;
using servertest::RecordingManager;

namespace {

using ServerSettingsLoad = Folder;

// Encrypts with a default-constructed cipher, which must use the same settings as the manager or
// the stored texts could not be read. A failure is only recorded with EXPECT, because ASSERT
// cannot be used in a function that returns a value.
std::string Stored(const std::string& plain) {
  PasswordCipher cipher;
  std::string text;
  EXPECT_TRUE(cipher.EncryptToText(plain, text)) << cipher.lastError;
  return text;
}

// The reverse of Stored. Tests compare the decrypted password, so they need not know the encrypted
// text.
std::string Plain(const std::string& stored) {
  PasswordCipher cipher;
  std::string plain;
  EXPECT_TRUE(cipher.DecryptFromText(stored, plain)) << cipher.lastError;
  return plain;
}

using testsupport::Repeat;

// Builds a document from the usual values, with some keys replaced ("key: value"),
// or removed (a value of nullptr).
std::string Document(std::initializer_list<std::pair<const char*, const char*>> changes) {
  // A valid document on its own, so that each row changes only what it tests. The order is kept,
  // and new keys go to the end.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"server", "127.0.0.1"}, {"port", "22"}, {"user", "admin"}, {"passwordplain", "secret"}, {"intervalSec", "60"}};
  for (const auto& [key, value] : changes) {
    // The key is copied into the lambda by name, since a structured binding cannot be captured
    // directly before C++20.
    auto found = std::find_if(keys.begin(), keys.end(), [key = key](const auto& k) { return k.first == key; });
    if (found == keys.end()) {
      // Removing a key that the usual values lack, such as "password", does nothing.
      if (value) keys.emplace_back(key, value);
    } else if (!value) {
      keys.erase(found);
    } else {
      found->second = value;
    }
  }
  std::string text;
  // Values go in unquoted, so a row can supply any YAML, such as "''" for an empty text or "[a,
  // b]" for a list. An empty value leaves just "port:", which YAML reads as null and not as an
  // empty text.
  for (const auto& [key, value] : keys) text += key + ":" + (value.empty() ? "" : " " + value) + "\n";
  return text;
}

}  // namespace

// Covers the limits of each key and the order of the checks. With a null server and no
// intervalSec, the missing key is the one reported. Temporary strings passed through c_str() are
// fine here, because Document copies each value before the temporaries end.
TEST_F(ServerSettingsLoad, EdgeCasesOfKeysAndValues) {
  const std::string stored = Stored("stored secret");
  // Lengths count UTF-16 code units and not bytes. 32 kana take 96 bytes and still fit as a user;
  // 255 two-byte characters fit as a password, but 128 characters that need surrogate pairs are
  // 256 units and do not.
  const std::string u32 = Repeat("u", 32);
  const std::string label63 = Repeat("h", 63);
  // Four labels of 63 and three dots: the longest server name, so one more character must fail.
  const std::string server255 = label63 + "." + label63 + "." + label63 + "." + label63;  // 255 bytes
  struct Case {
    std::string name;
    std::string content;
    const char* error;  // "" for success; ends in '*' when only the beginning is fixed
    // True for the rows where the YAML library throws, such as "ssh" as a port. A value that can
    // be read but lies out of range only sets the error message.
    bool reported = false;
    // False stands for a password reset: a missing or damaged stored password is then accepted,
    // although a null passwordplain still fails.
    bool requirePassword = true;
  } cases[] = {
      {"usual", Document({}), ""},
      // Keys missing: every key is looked for before any value is checked.
      {"no server", Document({{"server", nullptr}}), "server not found."},
      {"no port", Document({{"port", nullptr}}), "port not found."},
      {"no user", Document({{"user", nullptr}}), "user not found."},
      {"no intervalSec", Document({{"intervalSec", nullptr}}), "intervalSec not found."},
      {"missing before null", Document({{"server", "~"}, {"intervalSec", nullptr}}), "intervalSec not found."},
      {"null server", Document({{"server", "~"}}), "server Setting value is invalid."},
      {"empty port", Document({{"port", ""}}), "port Setting value is invalid."},
      {"null user", Document({{"user", "null"}}), "user Setting value is invalid."},
      {"null intervalSec", Document({{"intervalSec", ""}}), "intervalSec Setting value is invalid."},
      // The password keys.
      {"no password at all", Document({{"passwordplain", nullptr}}), "password Setting value is invalid."},
      {"null passwordplain", Document({{"passwordplain", ""}}), "passwordplain Setting value is invalid."},
      {"null password alone", Document({{"passwordplain", nullptr}, {"password", "~"}}),
       "password Setting value is invalid."},
      {"null password beside plain", Document({{"password", "~"}}), "YAML::Exception (*", true},
      {"empty password alone", Document({{"passwordplain", nullptr}, {"password", "''"}}),
       "password Setting value is invalid."},
      {"empty plain alone", Document({{"passwordplain", "\"\""}}), "password Setting value is invalid."},
      {"empty plain beside stored", Document({{"passwordplain", "''"}, {"password", stored.c_str()}}),
       "passwordplain Setting value is invalid."},
      {"stored only", Document({{"passwordplain", nullptr}, {"password", stored.c_str()}}), ""},
      {"stored not Base64", Document({{"passwordplain", nullptr}, {"password", "not-base64!"}}),
       "password Setting value is invalid."},
      {"stored of another key", Document({{"passwordplain", nullptr}, {"password", "AAAAAAAAAAAAAAAAAAAAAA=="}}),
       "password Setting value is invalid."},
      {"plain wins over a damaged stored text", Document({{"password", "not-base64!"}}), ""},
      {"plain of 255", Document({{"passwordplain", Repeat("p", 255).c_str()}}), ""},
      {"plain of 256", Document({{"passwordplain", Repeat("p", 256).c_str()}}),
       "passwordplain Setting value is invalid."},
      {"plain of 255 two-byte characters", Document({{"passwordplain", Repeat("\xC3\xA9", 255).c_str()}}), ""},
      {"plain of 128 surrogate pairs", Document({{"passwordplain", Repeat("\xF0\x9D\x84\x9E", 128).c_str()}}),
       "passwordplain Setting value is invalid."},
      {"plain is a list", Document({{"passwordplain", "[a, b]"}}), "YAML::Exception (*", true},
      // Without requirePassword the password keys are optional and not checked.
      {"reset: no password", Document({{"passwordplain", nullptr}}), "", false, false},
      {"reset: damaged stored", Document({{"passwordplain", nullptr}, {"password", "not-base64!"}}), "", false, false},
      {"reset: null plain", Document({{"passwordplain", "~"}}), "YAML::Exception (*", true, false},
      // port: read as a 32-bit signed integer, 0 to 65535.
      {"port 0", Document({{"port", "0"}}), ""},
      {"port 65535", Document({{"port", "65535"}}), ""},
      {"port 65536", Document({{"port", "65536"}}), "port Setting value is invalid."},
      {"port -1", Document({{"port", "-1"}}), "port Setting value is invalid."},
      {"port hex", Document({{"port", "0xFFFF"}}), ""},
      {"port hex beyond", Document({{"port", "0x10000"}}), "port Setting value is invalid."},
      {"port octal", Document({{"port", "026"}}), ""},
      {"port bad octal", Document({{"port", "08"}}), "YAML::Exception (*", true},
      {"port beyond 32 bits", Document({{"port", "2147483648"}}), "YAML::Exception (*", true},
      {"port not a number", Document({{"port", "ssh"}}), "YAML::Exception (*", true},
      // intervalSec: 5 to 31536000, read unsigned (negative values wrap and fail the range).
      {"interval 4", Document({{"intervalSec", "4"}}), "intervalSec Setting value is invalid."},
      {"interval 5", Document({{"intervalSec", "5"}}), ""},
      {"interval 31536000", Document({{"intervalSec", "31536000"}}), ""},
      {"interval 31536001", Document({{"intervalSec", "31536001"}}), "intervalSec Setting value is invalid."},
      {"interval -1", Document({{"intervalSec", "-1"}}), "intervalSec Setting value is invalid."},
      {"interval hex", Document({{"intervalSec", "0x1E13380"}}), ""},
      {"interval octal", Document({{"intervalSec", "0170"}}), ""},
      {"interval 2^64", Document({{"intervalSec", "18446744073709551616"}}), "YAML::Exception (*", true},
      // user: 1 to 32 UTF-16 code units.
      {"user 32", Document({{"user", u32.c_str()}}), ""},
      {"user 33", Document({{"user", (u32 + "u").c_str()}}), "user Setting value is invalid."},
      {"user empty", Document({{"user", "''"}}), "user Setting value is invalid."},
      {"user 32 kana", Document({{"user", Repeat("\xE3\x81\x82", 32).c_str()}}), ""},
      {"user is a mapping", Document({{"user", "{a: b}"}}), "YAML::Exception (*", true},
      // server: 1 to 255 UTF-16 code units and a valid host.
      {"server ::1", Document({{"server", "'::1'"}}), ""},
      {"server [::1]", Document({{"server", "'[::1]'"}}), ""},
      {"server name", Document({{"server", "localhost"}}), ""},
      {"server 255", Document({{"server", server255.c_str()}}), ""},
      {"server 256", Document({{"server", ("a" + server255).c_str()}}), "server Setting value is invalid."},
      {"server empty", Document({{"server", "''"}}), "server Setting value is invalid."},
      {"server two dots", Document({{"server", "a..b"}}), "server Setting value is invalid."},
      {"syntax error", "server: [127.0.0.1\nport: 22\n", "YAML::Exception (*", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("server.yml", c.content);
    // A new manager for each row, so neither its message nor the list of reported errors carries
    // over.
    RecordingManager manager;
    manager.requirePassword = c.requirePassword;
    conf::Server::CConf record;
    // A marker to show that a failed load does not leave a half-filled record.
    record.server = "kept";
    const bool expectOk = std::string(c.error).empty();
    ASSERT_EQ(manager.Load(path, record), expectOk) << manager.GetErrorMessage();
    std::string error = c.error;
    // The star marks messages whose ending comes from the YAML library; only the part before it is
    // compared. The check for an empty text has to come first, since back() on an empty string is
    // undefined.
    if (!error.empty() && error.back() == '*') {
      error.pop_back();
      EXPECT_EQ(manager.GetErrorMessage().rfind(error, 0), 0u) << manager.GetErrorMessage();
    } else {
      EXPECT_EQ(manager.GetErrorMessage(), error);
    }
    if (c.reported) {
      // Compares the whole list, so the error must be reported exactly once and with the same text
      // that GetErrorMessage returns.
      EXPECT_EQ(manager.reported, std::vector<std::string>{manager.GetErrorMessage()});
    } else {
      EXPECT_TRUE(manager.reported.empty());
    }
    if (!expectOk) {
      EXPECT_EQ(record.server, "kept");  // a failed load leaves the record alone
    }
  }
}

// Looks at the values after a successful load. Numbers follow YAML's notations: port "0x16" and
// "026" are both 22, intervalSec "010" is 8 and "0x3c" is 60.
TEST_F(ServerSettingsLoad, ValuesAsReadIntoTheRecord) {
  const std::string stored = Stored("from the stored key");
  struct Case {
    std::string content;
    bool requirePassword;
    std::string server;
    std::int32_t port;
    std::string user;
    // When both password keys are present the plain one wins, so the second row expects "secret"
    // and not the stored text. Empty means that the record must hold no password at all.
    std::string plain;  // what the record's password decrypts to
    std::int64_t intervalSec;
    // Tells whether passwordplain was in the file. It is also true for the reset row, so the key
    // is still read and encrypted when no password is required.
    bool plainGiven;
  } cases[] = {
      {Document({}), true, "127.0.0.1", 22, "admin", "secret", 60, true},
      {Document({{"password", stored.c_str()}, {"port", "0x16"}, {"intervalSec", "010"}}), true, "127.0.0.1", 22,
       "admin", "secret", 8, true},
      {Document({{"passwordplain", nullptr}, {"password", stored.c_str()}, {"port", "026"}, {"intervalSec", "0x3c"}}),
       true, "127.0.0.1", 22, "admin", "from the stored key", 60, false},
      {Document({{"server", "'[::1]'"},
                 {"user", "\xE7\xAE\xA1\xE7\x90\x86\xE8\x80\x85"},
                 {"passwordplain", "\"p\xC3\xA4ss: #1\""}}),
       true, "[::1]", 22, "\xE7\xAE\xA1\xE7\x90\x86\xE8\x80\x85", "p\xC3\xA4ss: #1", 60, true},
      {Document({{"passwordplain", nullptr}}), false, "127.0.0.1", 22, "admin", "", 60, false},
      {Document({{"passwordplain", "reset"}}), false, "127.0.0.1", 22, "admin", "reset", 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = Write("server.yml", c.content);
    conf::Server::CManager manager;
    manager.requirePassword = c.requirePassword;
    conf::Server::CConf record;
    ASSERT_TRUE(manager.Load(path, record)) << manager.GetErrorMessage();
    EXPECT_EQ(record.server, c.server);
    EXPECT_EQ(record.port, c.port);
    EXPECT_EQ(record.user, c.user);
    EXPECT_EQ(record.intervalSec, c.intervalSec);
    EXPECT_EQ(manager.PlainPasswordGiven(), c.plainGiven);
    // An empty text would also decrypt to an empty password, so this case is compared directly to
    // make sure that nothing was stored.
    if (c.plain.empty()) {
      EXPECT_EQ(record.password, "");
    } else {
      EXPECT_EQ(Plain(record.password), c.plain);
    }
    // The plain password is never in the record, and the file is not rewritten on load.
    EXPECT_EQ(record.password.find("secret"), std::string::npos);
    // Turning a plain password into a stored one in the file is not part of loading; the bytes on
    // disk must stay the same.
    EXPECT_EQ(testsupport::ReadFile(path), c.content);
  }
}

// The record holds a real encrypted password, and the exact comparison makes sure that neither it
// nor a line for it appears in the text.
TEST_F(ServerSettingsLoad, ToStringListsEverythingButThePassword) {
  conf::Server::CConf record;
  record.server = "127.0.0.1";
  record.port = 2222;
  record.user = "admin";
  record.password = Stored("hidden");
  record.intervalSec = 300;
  EXPECT_EQ(record.ToString(), "server: 127.0.0.1\nport: 2222\nuser: admin\nintervalSec: 300");
}

TEST_F(ServerSettingsLoad, ValidateOnItsOwnChecksTheRecord) {
  // port and intervalSec keep their default values here, so the successful checks below also
  // require those defaults to lie within the allowed ranges.
  conf::Server::CConf record;
  record.server = "localhost";
  record.user = "admin";
  record.password = "garbage";
  conf::Server::CManager reset;
  // Without this flag the same record fails, as "garbage" is no text that the cipher can read. The
  // two managers differ in nothing else.
  reset.requirePassword = false;
  EXPECT_TRUE(reset.Validate(record)) << reset.GetErrorMessage();
  conf::Server::CManager strict;
  EXPECT_FALSE(strict.Validate(record));
  EXPECT_EQ(strict.GetErrorMessage(), "password Setting value is invalid.");
  record.password = Stored("fine");
  EXPECT_TRUE(strict.Validate(record));
  // The record holds a signed 64-bit number, so negative values reach Validate directly and must
  // fail just like those above 31536000. The 4 and 31536001 lie one outside the limits of 5 and
  // 31536000.
  for (const std::int64_t interval :
       {INT64_MIN, std::int64_t{-1}, std::int64_t{4}, std::int64_t{31536001}, INT64_MAX}) {
    record.intervalSec = interval;
    EXPECT_FALSE(strict.Validate(record)) << interval;
    // The same manager is used throughout, so the message has to be that of the latest call and
    // not the earlier one about the password.
    EXPECT_EQ(strict.GetErrorMessage(), "intervalSec Setting value is invalid.");
  }
}
