#include "ssh/kexinit.h"

#include <cstdint>

namespace ssh {
namespace {

constexpr std::uint8_t kMessageKexinit = 20;
constexpr std::size_t kCookieSize = 16;
constexpr std::size_t kNameListCount = 10;
// An identification line is at most 255 bytes with its CR LF; the lines a server may
// send before it are bounded only by the capture.
constexpr std::size_t kMaxIdentificationLine = 255;
// A packet's length field counts the padding length byte, the payload and at least
// four bytes of padding; the largest a peer must accept is 35000 bytes in all.
constexpr std::uint32_t kMaxPacketLength = 35000;

// Reads big-endian numbers and strings from the front of a view; every read fails
// once the view is too short, and the view is then left as it was.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool Byte(std::uint8_t& value) {
    if (data_.empty()) return false;
    value = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return true;
  }
  bool Uint32(std::uint32_t& value) {
    if (data_.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(data_[static_cast<std::size_t>(i)]);
    data_.remove_prefix(4);
    return true;
  }
  bool Bytes(std::size_t count, std::string_view& value) {
    if (data_.size() < count) return false;
    value = data_.substr(0, count);
    data_.remove_prefix(count);
    return true;
  }
  bool String(std::string_view& value) {
    std::uint32_t length = 0;
    std::string_view saved = data_;
    if (!Uint32(length) || !Bytes(length, value)) {
      data_ = saved;
      return false;
    }
    return true;
  }

 private:
  std::string_view data_;
};

// The bytes after the server's identification line, or none when no complete
// identification line is there.
std::optional<std::string_view> AfterIdentification(std::string_view received) {
  while (!received.empty()) {
    const std::size_t end = received.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = received.substr(0, end + 1);
    received.remove_prefix(end + 1);
    if (line.substr(0, 4) == "SSH-") {
      if (line.size() > kMaxIdentificationLine) return std::nullopt;
      return received;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SplitNameList(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

std::optional<KexinitOffer> ParseServerKexinit(std::string_view received) {
  const auto stream = AfterIdentification(received);
  if (!stream) return std::nullopt;

  Reader packet(*stream);
  std::uint32_t packetLength = 0;
  std::uint8_t paddingLength = 0;
  std::string_view body;
  if (!packet.Uint32(packetLength) || packetLength < 5 || packetLength > kMaxPacketLength ||
      !packet.Bytes(packetLength, body)) {
    return std::nullopt;
  }
  Reader fields(body);
  std::string_view payload;
  if (!fields.Byte(paddingLength) || paddingLength + 1u > packetLength ||
      !fields.Bytes(packetLength - 1u - paddingLength, payload)) {
    return std::nullopt;
  }

  Reader kexinit(payload);
  std::uint8_t message = 0;
  std::string_view cookie;
  if (!kexinit.Byte(message) || message != kMessageKexinit || !kexinit.Bytes(kCookieSize, cookie)) return std::nullopt;
  std::string_view lists[kNameListCount];
  for (auto& list : lists) {
    if (!kexinit.String(list)) return std::nullopt;
  }
  std::uint8_t firstPacketFollows = 0;
  std::uint32_t reserved = 0;
  if (!kexinit.Byte(firstPacketFollows) || !kexinit.Uint32(reserved)) return std::nullopt;
  return KexinitOffer{SplitNameList(lists[0]), SplitNameList(lists[1]), SplitNameList(lists[2]),
                      SplitNameList(lists[3]), SplitNameList(lists[4]), SplitNameList(lists[5])};
}

}  // namespace ssh
