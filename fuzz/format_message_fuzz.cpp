// libFuzzer target for the message formatter: inserts of every kind (record texts
// from the controller end up as inserts) into the message and string tables' own
// patterns in both languages, and into patterns made up by the fuzzer.
//
// Input: one mode byte, one table-index byte, then parts separated by NUL: the
// pattern (used in mode 0 only), then the arguments. An argument that starts with
// '#' is a signed number, one that starts with '+' an unsigned number, any other a
// text. Mode bits: 0-1 the source of the pattern (0 the input, 1 the message table,
// 2 the string table); 2 Japanese instead of English.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "platform/format_message.h"

using fuzzing::Check;

namespace {

constexpr std::size_t kMaxArgs = 99;

std::vector<std::string_view> SplitAtNul(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find('\0');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

platform::FormatArg ToArg(std::string_view part) {
  const std::string text(part);
  if (!text.empty() && text.front() == '#')
    return static_cast<std::int64_t>(std::strtoll(text.c_str() + 1, nullptr, 0));
  if (!text.empty() && text.front() == '+')
    return static_cast<std::uint64_t>(std::strtoull(text.c_str() + 1, nullptr, 0));
  return text;
}

// The tables' patterns are ours and ask for small widths; a made-up width of
// millions is a giant output by the rules of printf, not a fault of the formatter.
bool HasSmallWidths(std::string_view pattern) {
  std::size_t digits = 0;
  for (const char c : pattern) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 4) return false;
  }
  return true;
}

std::string_view TablePattern(std::span<const resources::CatalogueEntry> table, std::uint8_t index, bool japanese) {
  const resources::CatalogueEntry& entry = table[index % table.size()];
  return japanese ? entry.japanese : entry.english;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned mode = data[0];
  const std::uint8_t index = data[1];
  const std::vector<std::string_view> parts =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  std::vector<platform::FormatArg> args;
  std::vector<std::string> texts;
  for (std::size_t i = 1; i < parts.size() && args.size() < kMaxArgs; ++i) {
    args.push_back(ToArg(parts[i]));
    texts.emplace_back(parts[i]);
  }

  const bool japanese = mode & 4;
  std::string_view pattern;
  switch (mode & 3) {
    case 1:
      pattern = TablePattern(resources::MessageTable(), index, japanese);
      break;
    case 2:
      pattern = TablePattern(resources::StringTable(), index, japanese);
      break;
    default:
      pattern = parts.front();
      break;
  }
  if (!HasSmallWidths(pattern)) return 0;

  const auto text = platform::FormatMessageText(pattern, args);
  // A pattern without inserts stands as written.
  if (pattern.find('%') == std::string_view::npos) Check(text && *text == pattern);
  if (text) (void)CleanUpCatalogueText(*text);

  // The path of an event report: catalogue text of an event id, texts as inserts.
  const auto& messages = resources::MessageTable();
  (void)FormatCatalogueMessageA(messages[index % messages.size()].id, texts);
  return 0;
}
