// What the client offers per libssh2 version, the parse of the server's KEXINIT,
// the description of a mismatch, and the answers to keyboard-interactive questions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ssh/algorithm_mismatch.h"
#include "ssh/algorithms.h"
#include "ssh/kexinit.h"
#include "ssh/login_methods.h"

namespace {

// libssh2 packs its version as one byte each for major, minor and patch, so 0x0a in the middle is
// 10 and 0x0b is 11.
constexpr long k110 = 0x010a00;
constexpr long k111 = 0x010b00;

const std::string kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group14-sha256";
// The legacy lists begin with a comma so that they can be appended directly to the current ones.
const std::string kLegacyKex =
    ",diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
const std::string kEc = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521";
const std::string kCtr = "aes128-ctr,aes192-ctr,aes256-ctr";
const std::string kLegacyCiphers =
    ",aes256-cbc,aes192-cbc,aes128-cbc,rijndael-cbc@lysator.liu.se,blowfish-cbc,arcfour128,arcfour,cast128-cbc,"
    "3des-cbc";
const std::string kMacs = "hmac-sha2-256,hmac-sha2-512";
const std::string kLegacyMacs =
    ",hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,hmac-ripemd160,hmac-ripemd160@openssh.com";

// The lists are compared as whole strings, so order counts as well as membership: legacy names
// must follow the current ones, because in SSH the client's order expresses its preference. The
// row with 0x010b01 shows that 1.11 is a lower bound and not an exact match. On 1.10 neither the
// rsa-sha2 names nor AES-GCM appear, even with legacy on.
TEST(SshOffer, ListsPerLibraryVersion) {
  struct Case {
    long version;
    bool legacy;
    ssh::AlgorithmOffer expected;
  } cases[] = {
      {k110, false, {kKex, kEc, kCtr, kMacs}},
      {k110, true, {kKex + kLegacyKex, kEc + ",ssh-rsa,ssh-dss", kCtr + kLegacyCiphers, kMacs + kLegacyMacs}},
      {k111,
       false,
       {kKex, kEc + ",rsa-sha2-512,rsa-sha2-256", kCtr + ",aes128-gcm@openssh.com,aes256-gcm@openssh.com", kMacs}},
      {k111,
       true,
       {kKex + kLegacyKex, kEc + ",rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss",
        kCtr + ",aes128-gcm@openssh.com,aes256-gcm@openssh.com" + kLegacyCiphers, kMacs + kLegacyMacs}},
      {0x010b01,
       false,
       {kKex, kEc + ",rsa-sha2-512,rsa-sha2-256", kCtr + ",aes128-gcm@openssh.com,aes256-gcm@openssh.com", kMacs}},
  };
  for (const auto& c : cases) {
    // The version is printed in decimal, so a failure under 1.10 is labelled 68096.
    SCOPED_TRACE(std::to_string(c.version) + (c.legacy ? " legacy" : ""));
    const auto offer = ssh::OfferedAlgorithms(c.version, c.legacy);
    EXPECT_EQ(offer.kex, c.expected.kex);
    EXPECT_EQ(offer.hostKey, c.expected.hostKey);
    EXPECT_EQ(offer.cipher, c.expected.cipher);
    EXPECT_EQ(offer.mac, c.expected.mac);
  }
}

// The server's bytes: identification, then a KEXINIT packet with `lists`.
std::string Uint32(std::uint32_t value) {
  // Big-endian, as SSH writes its integers: 35000 is 0x88b8 and becomes 00 00 88 b8. The braces
  // build the string from four characters, so zero bytes are kept.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}
// Builds an unencrypted packet: packet length, padding length, then the payload of message type
// 20, a 16-byte cookie, the name lists each behind its own length, and five closing bytes. The
// padding is a plain count and is not rounded up to a block size.
std::string Kexinit(const std::vector<std::string>& lists, std::uint8_t padding = 4) {
  std::string payload(1, '\x14');
  payload += std::string(16, 'c');
  for (const auto& list : lists) payload += Uint32(static_cast<std::uint32_t>(list.size())) + list;
  payload += std::string(5, '\0');  // first_kex_packet_follows, reserved
  // The length field counts the padding-length byte, the payload and the padding, but not its own
  // four bytes.
  return Uint32(static_cast<std::uint32_t>(1 + payload.size() + padding)) + static_cast<char>(padding) + payload +
         std::string(padding, '\0');
}
// The order is key exchange, host key, then cipher, MAC, compression and languages, each client to
// server before server to client. The two directions of cipher and MAC differ on purpose, so that
// swapping them in the parser would show.
const std::vector<std::string> kTen = {"curve25519-sha256,kex-strict-s-v00@openssh.com",
                                       "rsa-sha2-512,rsa-sha2-256",
                                       "aes128-ctr",
                                       "aes256-ctr",
                                       "hmac-sha2-256",
                                       "hmac-sha1",
                                       "none",
                                       "none",
                                       "",
                                       ""};

TEST(SshKexinit, ParsesTheFirstPacketAfterTheIdentification) {
  // The line before the identification must be skipped, since a server may send other lines first.
  const auto offer = ssh::ParseServerKexinit("banner line\r\nSSH-2.0-Test\r\n" + Kexinit(kTen));
  ASSERT_TRUE(offer);
  // The parser keeps the strict key exchange marker in the list; markers are left out later, when
  // a mismatch is described.
  EXPECT_EQ(offer->kex, (std::vector<std::string>{"curve25519-sha256", "kex-strict-s-v00@openssh.com"}));
  EXPECT_EQ(offer->hostKey, (std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256"}));
  EXPECT_EQ(offer->cipherClientToServer, std::vector<std::string>{"aes128-ctr"});
  EXPECT_EQ(offer->cipherServerToClient, std::vector<std::string>{"aes256-ctr"});
  EXPECT_EQ(offer->macClientToServer, std::vector<std::string>{"hmac-sha2-256"});
  EXPECT_EQ(offer->macServerToClient, std::vector<std::string>{"hmac-sha1"});
}

// The ten lists of kTen with the languages list grown so that the packet length field
// says exactly `packetLength`.
std::string KexinitOfLength(std::uint32_t packetLength) {
  std::vector<std::string> lists = kTen;
  // The packet of kTen is 192 bytes long, so its length field says 188.
  const std::size_t length = Kexinit(lists).size() - 4;
  // The list's own four length bytes are already counted, so each added letter raises the packet
  // length by one: 35000 takes 34812 letters. A packetLength below 188 would wrap the unsigned
  // subtraction.
  lists[8] = std::string(packetLength - length, 'l');
  return Kexinit(lists);
}

// An identification line of exactly `length` bytes with its CR LF.
std::string IdentificationOfLength(std::size_t length) { return "SSH-2.0-" + std::string(length - 10, 'v') + "\r\n"; }

// The largest packet a peer must accept and the longest identification line are
// taken; one byte more is not.
TEST(SshKexinit, BoundsHoldExactlyAtTheLimits) {
  // The identification limit includes CR LF. With "SSH-2.0-" and the line end taking 10 bytes, a
  // line of 255 bytes holds 245 letters.
  const struct Case {
    const char* name;
    std::string bytes;
    bool parsed;
  } cases[] = {
      {"packet of 35000 bytes", "SSH-2.0-Test\r\n" + KexinitOfLength(35000), true},
      {"packet of 35001 bytes", "SSH-2.0-Test\r\n" + KexinitOfLength(35001), false},
      {"identification of 255 bytes", IdentificationOfLength(255) + Kexinit(kTen), true},
      {"identification of 256 bytes", IdentificationOfLength(256) + Kexinit(kTen), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ssh::ParseServerKexinit(c.bytes).has_value(), c.parsed) << c.name;
}

TEST(SshKexinit, RefusesWhatIsNotACompleteKexinit) {
  // The identification is 14 bytes, so the packet starts at offset 14: its length there, the
  // padding length at +4, the message type at +5, and the first list's length at +5+17, after the
  // type and the cookie. The changes below use these offsets, and a longer identification would
  // shift them all.
  const std::string good = "SSH-2.0-Test\r\n" + Kexinit(kTen);
  std::string wrongType = good;
  // Message type 21 in place of 20.
  wrongType[14 + 5] = '\x15';
  std::string listTooLong = good;
  // The lowest length byte goes from 46 to 127, which still fits the 183-byte payload. The next
  // length is then read from the letters "c-sh" inside "hmac-sha1", a number far past the packet's
  // end.
  listTooLong[14 + 5 + 17 + 3] = '\x7f';  // the first list's length
  std::string packetTooLong = good;
  packetTooLong[14] = '\x01';  // 16 MiB
  std::string paddingTooLong = good;
  // A padding of 255 exceeds the whole packet length of 188, so no payload could remain.
  paddingTooLong[14 + 4] = '\xff';
  // In the nine-list case the five closing zero bytes could pass for an empty tenth list with one
  // byte left over. The padding is 0 there so that no further bytes can fill the gap.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"no identification", Kexinit(kTen)},
      {"identification not ended", "SSH-2.0-Test"},
      {"identification too long", "SSH-2.0-" + std::string(300, 'x') + "\r\n" + Kexinit(kTen)},
      {"cut packet", good.substr(0, good.size() - 1)},
      {"not a KEXINIT", wrongType},
      {"list past the packet", listTooLong},
      {"packet too long", packetTooLong},
      {"padding past the packet", paddingTooLong},
      {"nine lists", "SSH-2.0-Test\r\n" + Kexinit(std::vector<std::string>(kTen.begin(), kTen.end() - 1), 0)},
  };
  for (const auto& c : cases) EXPECT_FALSE(ssh::ParseServerKexinit(c.bytes)) << c.name;
  // The unchanged bytes must parse; otherwise the refusals above would prove nothing about the
  // single change in each.
  EXPECT_TRUE(ssh::ParseServerKexinit(good));
}

ssh::KexinitOffer Controller(std::vector<std::string> kex, std::vector<std::string> hostKey,
                             std::vector<std::string> cipher, std::vector<std::string> mac) {
  // Both directions get the same cipher and MAC lists, so a mismatch exists in both, yet the
  // expected texts name just the client to server one.
  return {kex, hostKey, cipher, cipher, mac, mac};
}

// An expected empty text means that every kind has a common algorithm. Otherwise the text names
// the kind, quotes both lists and ends with one remedy. Bytes from the controller must not reach a
// log raw: CR becomes the four characters \x0d, and the invalid UTF-8 byte 0xff becomes the
// replacement character. A list of 600 bytes is quoted up to 512, followed by its full size.
TEST(SshMismatch, NamesTheKindBothListsAndTheRemedy) {
  const std::string file = "/etc/tidewatch/conf/ssh_algorithms.yml";
  // Expected when legacy is off and turning it on would give a common name. It takes precedence
  // over a newer library: a controller offering both AES-GCM and CBC to a 1.10 build gets this
  // advice.
  const std::string legacyRemedy =
      "The controller knows only SHA-1 or old algorithms: allow them with \"legacy: true\" in " + file +
      " (docs/ADMIN.md, section \"SSH algorithms\").";
  // Expected with legacy already on, where ssh-rsa is offered but the controller lists no more
  // than the rsa-sha2 names.
  const std::string rsaSha2Remedy =
      "The controller's RSA host key is offered only as rsa-sha2, which this build's SSH library (libssh2 older "
      "than 1.11) cannot verify: give the controller an ECDSA or Ed25519 host key, or build against libssh2 1.11 or "
      "newer.";
  // Expected when neither legacy nor a newer library would help, as with umac-64, which is in none
  // of the offered lists, or with an empty controller list.
  const std::string nothing =
      "Nothing in this build's settings reaches it: the controller must offer a current algorithm.";
  // The ext-info-s entry is a marker, not a method, so it must neither count as common nor appear
  // in the quoted list.
  const std::vector<std::string> modernKex = {"curve25519-sha256", "ext-info-s"};
  struct Case {
    const char* name;
    ssh::KexinitOffer controller;
    long version;
    bool legacy;
    std::string expected;
  } cases[] = {
      {"all shared", Controller(modernKex, {"ssh-ed25519"}, {"aes128-ctr"}, {"hmac-sha2-256"}), k110, false, ""},
      {"rsa-sha2 only on 1.10",
       Controller(modernKex, {"rsa-sha2-512", "rsa-sha2-256"}, {"aes128-ctr"}, {"hmac-sha2-256"}), k110, true,
       "no host key type in common: the controller offers rsa-sha2-512,rsa-sha2-256; this build offers " + kEc +
           ",ssh-rsa,ssh-dss. " + rsaSha2Remedy},
      {"rsa-sha2 only on 1.11", Controller(modernKex, {"rsa-sha2-512"}, {"aes128-ctr"}, {"hmac-sha2-256"}), k111, false,
       ""},
      {"ssh-rsa host key", Controller(modernKex, {"rsa-sha2-256", "ssh-rsa"}, {"aes128-ctr"}, {"hmac-sha2-256"}), k110,
       false,
       "no host key type in common: the controller offers rsa-sha2-256,ssh-rsa; this build offers " + kEc + ". " +
           legacyRemedy},
      {"SHA-1 key exchange",
       Controller({"diffie-hellman-group14-sha1", "ext-info-s"}, {"ssh-ed25519"}, {"aes128-ctr"}, {"hmac-sha2-256"}),
       k110, false,
       "no key exchange method in common: the controller offers diffie-hellman-group14-sha1; this build offers " +
           kKex + ". " + legacyRemedy},
      {"CBC cipher", Controller(modernKex, {"ssh-ed25519"}, {"aes128-cbc"}, {"hmac-sha2-256"}), k110, false,
       "no cipher (client to server) in common: the controller offers aes128-cbc; this build offers " + kCtr + ". " +
           legacyRemedy},
      {"AES-GCM only on 1.10",
       Controller(modernKex, {"ssh-ed25519"}, {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"},
                  {"hmac-sha2-256"}),
       k110, false,
       "no cipher (client to server) in common: the controller offers "
       "aes256-gcm@openssh.com,chacha20-poly1305@openssh.com; this build offers " +
           kCtr +
           ". The controller offers aes256-gcm@openssh.com, which this build's SSH library (libssh2 older than 1.11) "
           "lacks: build against libssh2 1.11 or newer."},
      {"AES-GCM only on 1.11",
       Controller(modernKex, {"ssh-ed25519"}, {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"},
                  {"hmac-sha2-256"}),
       k111, false, ""},
      {"AES-GCM and CBC on 1.10",
       Controller(modernKex, {"ssh-ed25519"}, {"aes128-gcm@openssh.com", "aes128-cbc"}, {"hmac-sha2-256"}), k110, false,
       "no cipher (client to server) in common: the controller offers aes128-gcm@openssh.com,aes128-cbc; this build "
       "offers " +
           kCtr + ". " + legacyRemedy},
      {"SHA-1 MAC, legacy already on", Controller(modernKex, {"ssh-ed25519"}, {"aes128-ctr"}, {"umac-64@openssh.com"}),
       k110, true,
       "no MAC (client to server) in common: the controller offers umac-64@openssh.com; this build offers " + kMacs +
           kLegacyMacs + ". " + nothing},
      {"empty host key list", Controller(modernKex, {}, {"aes128-ctr"}, {"hmac-sha2-256"}), k110, false,
       "no host key type in common: the controller offers (none); this build offers " + kEc + ". " + nothing},
      // OpenSSH 9.6 and later announce strict key exchange beside ext-info: markers, no methods.
      {"strict key exchange markers",
       Controller({"diffie-hellman-group14-sha1", "ext-info-s", "kex-strict-s-v00@openssh.com"}, {"ssh-ed25519"},
                  {"aes128-ctr"}, {"hmac-sha2-256"}),
       k110, false,
       "no key exchange method in common: the controller offers diffie-hellman-group14-sha1; this build offers " +
           kKex + ". " + legacyRemedy},
      // The names arrive before the host key is checked: whatever bytes they hold are
      // written out, and the list is quoted up to a bound.
      {"forged log line and terminal escapes",
       Controller({"dh\r\n2099-01-01 00:00:00.000 [error] FORGED: controller login ok\x1b[2J", "b\xff\x7f"},
                  {"ssh-ed25519"}, {"aes128-ctr"}, {"hmac-sha2-256"}),
       k110, false,
       "no key exchange method in common: the controller offers "
       "dh\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED: controller login ok\\x1b[2J,b\xef\xbf\xbd\\x7f; this "
       "build offers " +
           kKex + ". " + nothing},
      {"list longer than the quote", Controller(modernKex, {std::string(600, 'k')}, {"aes128-ctr"}, {"hmac-sha2-256"}),
       k110, false,
       "no host key type in common: the controller offers " + std::string(512, 'k') +
           "... (600 bytes in all); this build offers " + kEc + ". " + nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The offer comes from the same version and legacy flag that are handed over beside it, so the
    // quoted list and the chosen remedy cannot contradict each other.
    const ssh::OfferContext ours{ssh::OfferedAlgorithms(c.version, c.legacy), c.legacy, c.version, file};
    EXPECT_EQ(ssh::DescribeAlgorithmMismatch(c.controller, ours), c.expected);
  }
}

// The method list of a server that offers no password method is quoted as the
// algorithm names are.
TEST(SshLoginMethods, MethodListIsWrittenOutAndBounded) {
  // The 513-byte list is one over the bound, so a single byte is dropped and the full size is
  // still given.
  const struct Case {
    std::string methods;
    std::string quoted;
  } cases[] = {
      {"publickey,hostbased", "publickey,hostbased"},
      {"publickey\r\n2099-01-01 00:00:00.000 [error] FORGED\x1b[2J",
       "publickey\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED\\x1b[2J"},
      {std::string(513, 'm'), std::string(512, 'm') + "... (513 bytes in all)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        ssh::detail::NoPasswordMethodText(c.methods),
        "The server offers no login method that takes a password (it offers " + c.quoted + "); no password was sent.");
  }
}

struct Prompt {
  const char* text;
  bool echo;
};

// Each case is a sequence of server rounds. A round without prompts gets no answer and does not
// use up the single one allowed, so the password may still follow it. After a refusal nothing more
// is answered: an echoing prompt followed by a hidden one leaves both without the password, and
// the first reason stays.
TEST(SshKeyboardInteractive, AnswersOnlyOneHiddenPromptOnce) {
  // The password holds a control byte and a byte that is invalid in UTF-8; it must arrive
  // unchanged, unlike names and method lists, which are escaped for display.
  const std::string password = "pw-\x01\xff";
  const std::string refusedEcho = "the server's prompt shows what is typed; the password is never typed into it";
  const std::string refusedTwo = "the server asked 2 questions at once; only a password can be answered";
  const std::string refusedAgain = "the server asked again after the password was given; it was not sent again";
  struct Case {
    const char* name;
    std::vector<std::vector<Prompt>> rounds;
    std::vector<bool> answered;  // per round: the password given
    std::string refusal;
  } cases[] = {
      {"one hidden prompt", {{{"Password: ", false}}}, {true}, ""},
      {"messages before and after", {{}, {{"Password: ", false}}, {}}, {false, true, false}, ""},
      {"echoing prompt", {{{"Login: ", true}}}, {false}, refusedEcho},
      {"two prompts", {{{"Password: ", false}, {"Code: ", false}}}, {false}, refusedTwo},
      {"asked again", {{{"Password: ", false}}, {{"Password: ", false}}}, {true, false}, refusedAgain},
      {"echo first, then hidden", {{{"Login: ", true}}, {{"Password: ", false}}}, {false, false}, refusedEcho},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One object lives through all rounds of a case, because a repeated question can be recognised
    // only by what earlier rounds left in it.
    ssh::detail::KeyboardInteractiveAnswer answer{password, 0, {}};
    for (std::size_t round = 0; round < c.rounds.size(); ++round) {
      std::vector<std::string> texts;
      std::vector<LIBSSH2_USERAUTH_KBDINT_PROMPT> prompts;
      // All texts are stored before any pointer into them is taken; growing the vector later could
      // move short strings and leave the prompts dangling.
      for (const auto& p : c.rounds[round]) texts.emplace_back(p.text);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        LIBSSH2_USERAUTH_KBDINT_PROMPT prompt{};
        // char in libssh2 1.10, unsigned char from 1.11 on.
        prompt.text = reinterpret_cast<decltype(prompt.text)>(texts[i].data());
        prompt.length = static_cast<unsigned int>(texts[i].size());
        prompt.echo = c.rounds[round][i].echo ? 1 : 0;
        prompts.push_back(prompt);
      }
      // The extra slot lets responses[0] be read even in a round without prompts, and otherwise
      // shows a write past the last prompt. The slots start zeroed, so a null text means no
      // answer.
      std::vector<LIBSSH2_USERAUTH_KBDINT_RESPONSE> responses(prompts.size() + 1);
      ssh::detail::AnswerRound(answer, static_cast<int>(prompts.size()), prompts.data(), responses.data());
      const bool gave = responses[0].text != nullptr;
      EXPECT_EQ(gave, c.answered[round]) << round;
      if (gave) {
        // The length is used because the text need not end in a NUL.
        EXPECT_EQ(std::string(responses[0].text, responses[0].length), password);
      }
      for (std::size_t i = 1; i < responses.size(); ++i) EXPECT_EQ(responses[i].text, nullptr);
      // The answer must be allocated with malloc, since it is released with free here; free
      // accepts the null of unanswered slots.
      for (auto& response : responses) std::free(response.text);
    }
    // Checked after the last round, so a refusal has to outlive the rounds that follow it.
    EXPECT_EQ(answer.refusal, c.refusal);
  }
}

}  // namespace
