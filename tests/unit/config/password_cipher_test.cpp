/*
 * Checks that PasswordCipher turns passwords into one-line Base64 texts of AES-256-CBC and back,
 * and which code lastError holds when it cannot. A test picks the key and IV through the settings
 * file it names: a path that does not exist selects the built-in values, while WriteSettings puts
 * a chosen file into the fixture's folder. The same plain text under the same settings gives the
 * same cipher text, and several tests rely on that when they compare texts directly.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/password_cipher.h"
#include "messages/messages.h"
#include "platform/win32_error.h"
#include "tests/unit/config/password_test_support.h"

using passwordtest::Folder;
using passwordtest::Hex;
using passwordtest::KeyHexFromOpenssl;

namespace {

using PasswordCipherTest = Folder;

// Takes the IV from a default-constructed settings object instead of repeating it here, in the hex
// form that the openssl command expects after -iv.
std::string DefaultIvHex() {
  const conf::PasswordSettings defaults;
  return Hex(defaults.iv.data(), defaults.iv.size());
}

std::string DefaultPassphrase() { return conf::PasswordSettings().passphrase; }

}  // namespace

// The expected lengths follow from padding to the next multiple of 16 and then Base64, which
// writes 4 characters for every 3 bytes begun. 15 bytes become 16 and then 24 characters; 16
// become 32 and then 44; 1000 become 1008 and then 1344.
TEST_F(PasswordCipherTest, RoundTripsWithOneLineTextsOfTheBlockLength) {
  struct Case {
    // A std::string with an explicit length, so the row with an embedded NUL keeps all 10 bytes; a
    // C string would end after "nul".
    std::string plain;
    std::size_t textLength;
  } cases[] = {
      {"a", 24},
      {std::string(15, 'x'), 24},  // one block
      {std::string(16, 'x'), 44},  // a full block adds a padding block
      {std::string(17, 'x'), 44},
      {"p\xC3\xA4ss w\xE3\x83\x91rd!", 24},
      {std::string("nul\0inside", 10), 24},
      {std::string(1000, 'L'), 1344},  // long: still one line
  };
  PasswordCipher cipher((dir / "absent.yml").string());
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(cipher.EncryptToText(c.plain, text)) << cipher.lastError;
    EXPECT_EQ(cipher.lastError, 0u);
    EXPECT_EQ(text.size(), c.textLength) << c.plain.size();
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    // Starts with old content to show that decryption replaces the output and does not append to
    // it.
    std::string plain = "previous content";
    ASSERT_TRUE(cipher.DecryptFromText(text, plain)) << cipher.lastError;
    EXPECT_EQ(plain, c.plain);
    // A second object with the same settings reads the same text.
    PasswordCipher other((dir / "absent.yml").string());
    std::string again;
    ASSERT_TRUE(other.DecryptFromText(text, again));
    EXPECT_EQ(again, c.plain);
  }
  // EncryptToText takes both a C string and a std::string. Equal texts show that both forms
  // encrypt the same bytes, without a terminating NUL in either.
  std::string fromPointer, fromString;
  ASSERT_TRUE(cipher.EncryptToText("terminated", fromPointer));
  ASSERT_TRUE(cipher.EncryptToText(std::string("terminated"), fromString));
  EXPECT_EQ(fromPointer, fromString);
}

// An empty password must succeed even with a settings file of mode 0644, which is refused as
// unprotected. So the empty case has to return before the settings are loaded, in both directions.
TEST_F(PasswordCipherTest, EmptyPasswordIsAnEmptyTextWithoutTouchingTheCipher) {
  // Settings that would fail any real use of the cipher.
  PasswordCipher cipher(WriteSettings("passphrase: x\n", 0644));
  std::string text = "old";
  EXPECT_TRUE(cipher.EncryptToText("", text));
  EXPECT_EQ(text, "");
  // The cast picks the C string form; a null pointer counts as an empty password there.
  EXPECT_TRUE(cipher.EncryptToText(static_cast<const char*>(nullptr), text));
  std::string plain = "old";
  EXPECT_TRUE(cipher.DecryptFromText("", plain));
  EXPECT_EQ(plain, "");
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(cipher.EncryptBytes(nullptr, 0, bytes));  // EncryptBytes initialises first
  EXPECT_EQ(cipher.lastError, platform::kErrorPasswordSettingsUnprotected);
}

// Tries every single-character change: 44 positions with 64 other characters each, 2816 texts in
// all. A damaged text may still decrypt, because CBC has no integrity check, but it must never
// give the original password.
TEST_F(PasswordCipherTest, EveryChangedCharacterFailsOrChangesThePlainText) {
  PasswordCipher cipher((dir / "absent.yml").string());
  // 20 bytes fill one block and put 4 more into the second, followed by 12 padding bytes. Flipping
  // a bit in one of the first 4 cipher bytes flips the same bit in those 4 text bytes and leaves
  // the padding intact, so decryption succeeds with a wrong text.
  const std::string secret = "a password of 20 chr";
  std::string text;
  ASSERT_TRUE(cipher.EncryptToText(secret, text));
  ASSERT_EQ(text.size(), 44u);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  int failures = 0, changed = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (char replacement : alphabet) {
      if (replacement == text[at]) continue;
      std::string damaged = text;
      damaged[at] = replacement;
      std::string plain;
      if (cipher.DecryptFromText(damaged, plain)) {
        EXPECT_NE(plain, secret) << damaged;
        ++changed;
      } else {
        // A replacement that breaks the Base64 form gives kCryptEBadEncode; one that decodes but
        // leaves wrong padding gives kNteBadData.
        EXPECT_TRUE(cipher.lastError == platform::kNteBadData || cipher.lastError == platform::kCryptEBadEncode)
            << std::hex << cipher.lastError;
        ++failures;
      }
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(changed, 0);  // CBC: a change in the first block garbles it but keeps valid padding
}

TEST_F(PasswordCipherTest, TextsOutsideCanonicalBase64FailAsBadEncoding) {
  PasswordCipher cipher((dir / "absent.yml").string());
  std::string valid;
  ASSERT_TRUE(cipher.EncryptToText("fifteen bytes!!", valid));
  ASSERT_EQ(valid.size(), 24u);
  // The variants with "!", a blank, an inner newline, "-" or two UTF-8 bytes still have 24
  // characters, so a length check alone would let them through. In "QR==" the last 4 bits of R are
  // 0001, and a strict decoder has to refuse them because no byte uses them.
  const std::vector<std::string> texts = {
      valid.substr(0, 23),  // length not a multiple of four
      valid.substr(0, 10) + "!" + valid.substr(11),
      valid.substr(0, 10) + " " + valid.substr(11),
      valid.substr(0, 12) + "\n" + valid.substr(12, 11),
      valid + "\n",
      "-" + valid.substr(1),  // the URL-safe alphabet is not ours
      "====",
      "A===",
      "QR==",      // unused bits set: not the canonical spelling of "A"
      "QUJ=",      // likewise for "AB"
      "QQ==QQ==",  // padding in the middle
      "\xC3\xA4" + valid.substr(2),
  };
  for (const auto& text : texts) {
    std::string plain = "old";
    EXPECT_FALSE(cipher.DecryptFromText(text, plain)) << text;
    EXPECT_EQ(cipher.lastError, platform::kCryptEBadEncode) << text;
    // A failed decryption empties the output, so a caller that ignores the result does not go on
    // with an old password.
    EXPECT_EQ(plain, "");
  }
  // Valid Base64 that is no cipher text: wrong lengths and a wrong key.
  for (const std::string& text :
       std::vector<std::string>{"QQ==", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", valid.substr(0, 20) + "AAAA"}) {
    // "QQ==" decodes to 1 byte and the last text, 24 characters without padding, to 18. Neither is
    // a multiple of the 16-byte block, so the fault lies in the data and not in the encoding.
    std::string plain;
    const bool ok = cipher.DecryptFromText(text, plain);
    if (!ok) {
      EXPECT_EQ(cipher.lastError, platform::kNteBadData) << text;
    } else {
      EXPECT_NE(plain, "fifteen bytes!!");
    }
  }
  // A success after a failure clears the code.
  std::string plain;
  ASSERT_TRUE(cipher.DecryptFromText(valid, plain));
  EXPECT_EQ(cipher.lastError, 0u);
  EXPECT_EQ(plain, "fifteen bytes!!");
}

TEST_F(PasswordCipherTest, OtherSettingsCannotReadTheText) {
  PasswordCipher ours((dir / "absent.yml").string());
  // The two files need names of their own, since WriteSettings would otherwise write both to
  // secret.yml.
  PasswordCipher otherPassphrase(WriteSettings("passphrase: another passphrase\n", 0600, 0, "a.yml"));
  PasswordCipher otherIv(WriteSettings("iv: 00112233445566778899aabbccddeeff\n", 0600, 0, "b.yml"));
  std::string text;
  ASSERT_TRUE(ours.EncryptToText("the controller password", text));
  for (PasswordCipher* cipher : {&otherPassphrase, &otherIv}) {
    std::string plain;
    // Both outcomes are allowed. The password has 23 bytes, so its padding sits in the second
    // block; a different IV garbles only the first block, and decryption then succeeds with a
    // wrong text. A different key garbles both blocks and usually breaks the padding.
    if (cipher->DecryptFromText(text, plain)) {
      EXPECT_NE(plain, "the controller password");
    } else {
      EXPECT_EQ(cipher->lastError, platform::kNteBadData);
    }
  }
}

// The openssl command is an independent implementation of the same format.
TEST_F(PasswordCipherTest, OpensslCommandAgreesInBothDirections) {
  // The second row puts the passphrase in quotes because ": " would otherwise start a nested
  // mapping in YAML. Its IV is in upper case in the file and in lower case for openssl, so the
  // parser must accept both cases.
  struct Settings {
    std::string file;  // empty: the built-in values
    std::string passphrase;
    std::string ivHex;
  } settings[] = {
      {(dir / "absent.yml").string(), DefaultPassphrase(), DefaultIvHex()},
      {WriteSettings("passphrase: 'a site passphrase: with a colon'\niv: 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"),
       "a site passphrase: with a colon", "0fabf4db4fc9e28984e52b5d08b5f9df"},
  };
  const std::vector<std::string> plains = {"x", std::string(15, 'q'), std::string(16, 'q'),
                                           "p\xC3\xA4ssw\xC3\xB6rd 123", std::string(200, 'z')};
  for (const auto& s : settings) {
    const std::string keyHex = KeyHexFromOpenssl(s.passphrase);
    // 64 hex digits are the 32 bytes of an AES-256 key. Stopping here keeps a failed digest
    // command from showing up as a cipher mismatch.
    ASSERT_EQ(keyHex.size(), 64u);
    PasswordCipher cipher(s.file);
    for (const auto& plain : plains) {
      std::string ours;
      ASSERT_TRUE(cipher.EncryptToText(plain, ours)) << cipher.lastError;
      // openssl decrypts our text...
      const auto decrypted = testsupport::RunProgram(
          {passwordtest::Openssl(), "enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv", s.ivHex, "-a", "-A"},
          ours + "\n");
      EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
      EXPECT_EQ(decrypted.out, plain);
      // ...and writes the very same text, which we decrypt.
      const auto encrypted = testsupport::RunProgram(
          {passwordtest::Openssl(), "enc", "-e", "-aes-256-cbc", "-K", keyHex, "-iv", s.ivHex, "-a", "-A"}, plain);
      ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
      // Line ends are dropped before the comparison, as our text has none and the decoder refuses
      // them.
      std::string theirs = encrypted.out;
      while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
      EXPECT_EQ(theirs, ours);
      std::string back;
      ASSERT_TRUE(cipher.DecryptFromText(theirs, back));
      EXPECT_EQ(back, plain);
    }
  }
}

TEST_F(PasswordCipherTest, FailureCodesHaveTextsInBothLanguages) {
  const std::uint32_t codes[] = {platform::kNteBadData, platform::kNteFail, platform::kCryptEBadEncode,
                                 platform::kErrorPasswordSettingsUnprotected, platform::kErrorPasswordSettingsInvalid};
  // Sets drop duplicates, so a size equal to the number of codes proves that no two codes share a
  // text.
  std::set<std::string> english, japanese;
  for (const auto code : codes) {
    // The language is switched before each lookup, so SystemErrorTextA has to follow LC_ALL at the
    // time of the call and must not keep the first language it saw.
    setenv("LC_ALL", "C.UTF-8", 1);
    english.insert(SystemErrorTextA(code));
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    japanese.insert(SystemErrorTextA(code));
  }
  // Back to English for the exact text checked below and for later tests in the same process.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(english.size(), std::size(codes));  // distinct and not empty
  EXPECT_EQ(japanese.size(), std::size(codes));
  EXPECT_FALSE(english.count(""));
  EXPECT_FALSE(japanese.count(""));
  EXPECT_EQ(SystemErrorTextA(platform::kNteBadData), "Bad Data.");
}

TEST_F(PasswordCipherTest, ReleaseWipesAndTheNextUseReadsTheSettingsAgain) {
  const std::string file = WriteSettings("passphrase: first\n");
  PasswordCipher cipher(file);
  std::string first;
  ASSERT_TRUE(cipher.EncryptToText("same plain", first));
  // Overwrites the file the cipher has already used. The object must go on with its first key
  // until Release, after which the next call loads the file again.
  WriteSettings("passphrase: second\n");
  std::string stillFirst;
  ASSERT_TRUE(cipher.EncryptToText("same plain", stillFirst));
  EXPECT_EQ(stillFirst, first);  // the key is derived once per object
  cipher.Release();
  std::string second;
  ASSERT_TRUE(cipher.EncryptToText("same plain", second));
  EXPECT_NE(second, first);
}
