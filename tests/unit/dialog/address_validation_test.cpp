// Address and port validation of the dialog's address field.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dialog/core/address_validation.h"

using brindle::AddressError;

namespace {

// One input and its expected outcome. Rows for refused text leave out port and address, which the
// test then does not compare.
struct EndpointCase {
  std::u16string text;
  bool valid;
  AddressError error;
  std::int32_t port = 0;         // checked when valid
  std::u16string address = u"";  // checked when valid
};

// The rows also fix which error wins. A second colon spoils the port, so [::1]:22 is a port error,
// not an address error. A port that fits a signed 32-bit number but lies outside 1 to 65535 is out
// of range, as 2147483647 is, while 4294967296 does not fit and is a format error. Leading zeros
// are refused in an address part but accepted in a port, where 00022 means 22.
const EndpointCase kEndpointCases[] = {
    {u"0.0.0.0", true, AddressError::None, 22, u"0.0.0.0"},
    {u"255.255.255.255", true, AddressError::None, 22, u"255.255.255.255"},
    {u"  192.0.2.1\t", true, AddressError::None, 22, u"192.0.2.1"},
    {u"\u3000127.0.0.1\u3000", true, AddressError::None, 22, u"127.0.0.1"},
    {u"", false, AddressError::AddressMissing},
    {u" \t\r\n\v\f", false, AddressError::AddressMissing},
    {u"1..2.3", false, AddressError::AddressFormat},
    {u"1.2.3", false, AddressError::AddressFormat},
    {u"1.2.3.4.5", false, AddressError::AddressFormat},
    {u"01.2.3", false, AddressError::AddressFormat},  // the count of full stops comes first
    {u"1.2.3.4.05", false, AddressError::AddressFormat},
    {u"010.1.1.1", false, AddressError::AddressLeadingZero},
    {u"1.2.3.04", false, AddressError::AddressLeadingZero},
    {u"256.1.1.1", false, AddressError::AddressPartOutOfRange},
    {u"1.2.3.999", false, AddressError::AddressPartOutOfRange},
    {u"1.2.3.1000", false, AddressError::AddressFormat},    // the part iterator sees only 100
    {u"1.2.3.100256", false, AddressError::AddressFormat},  // "256" is not at a part's start
    {u"a.b.c.d", false, AddressError::AddressFormat},
    {u"1.2.3.x", false, AddressError::AddressFormat},
    {u"\uFF11.2.3.4", false, AddressError::AddressFormat},   // a full-width digit
    {u"1.2.3.\xD800", false, AddressError::AddressFormat},   // an unpaired surrogate
    {u"1.2.3.4\u00A0", false, AddressError::AddressFormat},  // a no-break space is no blank
    {u"1.2.3.4:", false, AddressError::PortFormat},
    {u":22", false, AddressError::AddressMissing},
    {u" \u3000:22", false, AddressError::AddressMissing},
    {u"1.2.3.4 :22", true, AddressError::None, 22, u"1.2.3.4"},
    {u"1.2.3.4\u3000:2222", true, AddressError::None, 2222, u"1.2.3.4"},
    {u"\u3000 1.2.3.4\u2003\t:80", true, AddressError::None, 80, u"1.2.3.4"},
    {u"1.2.3.4:22:33", false, AddressError::PortFormat},
    {u"[::1]:22", false, AddressError::PortFormat},
    {u"1.2.3.4:0", false, AddressError::PortOutOfRange},
    {u"1.2.3.4:65536", false, AddressError::PortOutOfRange},
    {u"1.2.3.4:4294967296", false, AddressError::PortFormat},
    {u"1.2.3.4:99999999999", false, AddressError::PortFormat},
    {u"1.2.3.4:2147483647", false, AddressError::PortOutOfRange},
    {u"1.2.3.4:+22", false, AddressError::PortFormat},
    {u"1.2.3.4: 22", false, AddressError::PortFormat},
    {u"1.2.3.4:\uFF12\uFF12", false, AddressError::PortFormat},  // full-width digits
    {u"1.2.3.4:00022", true, AddressError::None, 22, u"1.2.3.4"},
    {u"1.2.3.4:65535", true, AddressError::None, 65535, u"1.2.3.4"},
    {u"1.2.3.4:1", true, AddressError::None, 1, u"1.2.3.4"},
    {u" 198.51.100.256:2222 ", false, AddressError::AddressPartOutOfRange},
    {u"host.example:22", false, AddressError::AddressFormat},
    {u"1.2.3.4:22x", false, AddressError::PortFormat},
};

std::string Describe(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return out;
}

}  // namespace

TEST(ParseEndpoint, EveryCaseOfTheTable) {
  for (const auto& entry : kEndpointCases) {
    SCOPED_TRACE(Describe(entry.text));
    std::u16string address;
    // Lies outside the port range, so a port that was not set cannot pass for an expected one.
    std::int32_t port = -1;
    AddressError error = AddressError::None;
    EXPECT_EQ(brindle::ParseEndpoint(entry.text, 22, address, port, error), entry.valid);
    EXPECT_EQ(error, entry.error);
    if (entry.valid) {
      EXPECT_EQ(port, entry.port);
      // Both sides go through Describe so that a mismatch prints readable text.
      EXPECT_EQ(Describe(address), Describe(entry.address));
    }
  }
}

// The default is 2200 here, so a parser with a built-in 22 would fail.
TEST(ParseEndpoint, WithoutColonThePortIsTheCallersDefault) {
  std::u16string address;
  std::int32_t port = 0;
  AddressError error;
  ASSERT_TRUE(brindle::ParseEndpoint(u"192.0.2.7", 2200, address, port, error));
  EXPECT_EQ(port, 2200);
}

// ValidateIPv4 trims its own copy.
TEST(ValidateIPv4, TrimsItsOwnCopy) {
  AddressError error;
  EXPECT_TRUE(brindle::ValidateIPv4(u" 1.2.3.4 ", error));
  EXPECT_EQ(error, AddressError::None);
}

// The tab stands between address and colon, where trimming the ends of the whole text does not
// reach it; the address part needs its own trim.
TEST(ParseEndpoint, TheAddressIsTheTextBeforeTheColonWithoutBlanks) {
  std::u16string address;
  std::int32_t port = 0;
  AddressError error;
  ASSERT_TRUE(brindle::ParseEndpoint(u"1.2.3.4\t:2222", 22, address, port, error));
  EXPECT_EQ(address, u"1.2.3.4");
  EXPECT_EQ(port, 2222);
}

TEST(ParseEndpoint, AVeryLongTextIsRefusedWithoutHarm) {
  // Without a full stop this fails on the shape of the address, before the value of a part
  // matters.
  const std::u16string digits(10000, u'1');
  // Has the right number of full stops, and the last part begins with 999. That is above 255, so
  // the range error is reported although the part is also far too long.
  const std::u16string dots = u"1.2.3." + std::u16string(9994, u'9');
  std::u16string address;
  std::int32_t port = 0;
  AddressError error;
  EXPECT_FALSE(brindle::ParseEndpoint(digits, 22, address, port, error));
  EXPECT_EQ(error, AddressError::AddressFormat);
  EXPECT_FALSE(brindle::ParseEndpoint(dots, 22, address, port, error));
  EXPECT_EQ(error, AddressError::AddressPartOutOfRange);
  // The address is valid here, so the error comes from a port number too long for 32 bits.
  EXPECT_FALSE(brindle::ParseEndpoint(u"1.2.3.4:" + digits, 22, address, port, error));
  EXPECT_EQ(error, AddressError::PortFormat);
}

// For dotted forms without leading zeros the check agrees with the system's parser.
TEST(ValidateIPv4, AgreesWithInetPton) {
  // The fixed seed repeats the same texts on each run with the same standard library.
  std::mt19937 random(20240607);
  // Parts up to 300 make about half of the addresses valid: (256/301)^4 is roughly 0.52.
  // std::to_string writes no leading zeros, so a part above 255 is the one possible fault, and the
  // error can be predicted from the system's answer.
  std::uniform_int_distribution<int> part(0, 300);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
                             std::to_string(part(random)) + "." + std::to_string(part(random));
    in_addr parsed{};
    const bool system = ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
    AddressError error;
    ASSERT_EQ(brindle::ValidateIPv4(std::u16string(text.begin(), text.end()), error), system) << text;
    ASSERT_EQ(error, system ? AddressError::None : AddressError::AddressPartOutOfRange) << text;
  }
}

TEST(AddressErrorText, FixedTexts) {
  // Codes 1 to 6 have their own text and 0 has none; 7 and -1 lie outside and share the text for
  // an unknown error.
  const std::pair<int, std::string> kTexts[] = {
      {0, ""},
      {1, "IPアドレスは必須項目です"},
      {2, "IPアドレス形式が不正です (xxx.xxx.xxx.xxx)"},
      {3, "IPアドレス値が範囲外です (0-255)"},
      {4, "IPアドレスに先頭ゼロは使用できません"},
      {5, "ポート番号形式が不正です (1-65535の数字)"},
      {6, "ポート番号が範囲外です (1-65535)"},
      {7, "不明なIPアドレスエラー"},
      {-1, "不明なIPアドレスエラー"},
  };
  for (const auto& [code, text] : kTexts) EXPECT_EQ(brindle::AddressErrorText(code), text) << code;
}
