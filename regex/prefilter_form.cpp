#include "regex/prefilter_form.h"

#include "regex/engine_differences.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

namespace conf::detail {
namespace {

using ByteSet = std::bitset<256>;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Thrown by the reader for every construct it does not take on; the pattern then has
// no form.
struct NoForm {};

struct Node {
  enum class Kind { Bytes, Anchor, Group } kind = Kind::Bytes;
  ByteSet bytes;         // Bytes: the bytes one step may consume
  bool literal = false;  // Bytes: written as one literal character
  std::size_t min = 1;   // Bytes: repeat counts ({1,1} when not repeated)
  std::size_t max = 1;
  std::string anchor;                       // Anchor: "^", "$", or "" for "\b" and "\B"
  std::size_t states = 1;                   // Anchor: the matcher's states ("\B" is a lookahead)
  std::vector<std::vector<Node>> branches;  // Group
};

ByteSet AllBytes() { return ByteSet().set(); }

ByteSet OneByte(unsigned char c) {
  ByteSet set;
  set.set(c);
  return set;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view pattern) : p_(pattern) {}

  std::vector<std::vector<Node>> Pattern() {
    auto branches = Disjunction();
    if (at_ != p_.size()) throw NoForm{};
    return branches;
  }

 private:
  bool AtEnd() const { return at_ >= p_.size(); }
  char Peek(std::size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : '\0'; }
  bool Has(std::size_t ahead) const { return at_ + ahead < p_.size(); }

  std::vector<std::vector<Node>> Disjunction() {
    std::vector<std::vector<Node>> branches;
    branches.push_back(Alternative());
    while (!AtEnd() && Peek() == '|') {
      ++at_;
      branches.push_back(Alternative());
    }
    return branches;
  }

  std::vector<Node> Alternative() {
    std::vector<Node> items;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') items.push_back(Term());
    return items;
  }

  Node Term() {
    Node node;
    const char c = Peek();
    if (c == '^' || c == '$') {
      ++at_;
      node.kind = Node::Kind::Anchor;
      node.anchor = std::string(1, c);
      if (IsQuantifierStart()) throw NoForm{};
      return node;
    }
    if (c == '\\' && (Peek(1) == 'b' || Peek(1) == 'B')) {
      node.kind = Node::Kind::Anchor;
      node.states = Peek(1) == 'B' ? 3 : 1;  // "(?!\b)" to the matcher: start, boundary, end
      at_ += 2;
      if (IsQuantifierStart()) throw NoForm{};
      return node;
    }
    if (c == '(') {
      ++at_;
      if (Peek() == '?') {
        if (Peek(1) != ':') throw NoForm{};  // lookaheads
        at_ += 2;
      }
      node.kind = Node::Kind::Group;
      node.branches = Disjunction();
      if (AtEnd() || Peek() != ')') throw NoForm{};
      ++at_;
      if (IsQuantifierStart()) throw NoForm{};  // a repeated group
      return node;
    }
    node.kind = Node::Kind::Bytes;
    if (c == '.') {
      ++at_;
      node.bytes = AllBytes().reset('\n').reset('\r');
    } else if (c == '[') {
      node.bytes = Class();
    } else if (c == '\\') {
      node.bytes = AtomEscape(node.literal);
    } else if (c == '*' || c == '+' || c == '?' || c == '{') {
      throw NoForm{};
    } else {
      ++at_;
      node.bytes = OneByte(static_cast<unsigned char>(c));
      node.literal = true;
    }
    Quantifier(node);
    return node;
  }

  bool IsQuantifierStart() const {
    const char c = Peek();
    return !AtEnd() && (c == '*' || c == '+' || c == '?' || c == '{');
  }

  void Quantifier(Node& node) {
    if (!IsQuantifierStart()) return;
    const char c = Peek();
    if (c == '*') {
      node.min = 0;
      node.max = kUnbounded;
      ++at_;
    } else if (c == '+') {
      node.min = 1;
      node.max = kUnbounded;
      ++at_;
    } else if (c == '?') {
      node.min = 0;
      node.max = 1;
      ++at_;
    } else {
      ++at_;
      node.min = Number();
      node.max = node.min;
      if (Peek() == ',') {
        ++at_;
        node.max = std::isdigit(static_cast<unsigned char>(Peek())) ? Number() : kUnbounded;
      }
      if (AtEnd() || Peek() != '}' || node.max < node.min) throw NoForm{};
      ++at_;
    }
    node.literal = false;
    if (!AtEnd() && Peek() == '?') ++at_;  // lazy: the same set of texts
    if (IsQuantifierStart()) throw NoForm{};
  }

  std::size_t Number() {
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) throw NoForm{};
    std::size_t value = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) {
      value = value * 10 + static_cast<std::size_t>(Peek() - '0');
      if (value > 1000000) throw NoForm{};
      ++at_;
    }
    return value;
  }

  // A control or literal character escape, the same inside and outside a class:
  // its byte, or -1 when the escape is something else.
  int CharacterEscape(char c) {
    if (const auto escaped = ReadByteEscape(p_, at_)) {  // "\cX", "\uHHHH"
      at_ += escaped->length - 2;
      return escaped->byte;
    }
    if (IsPlainLetterEscape(c)) return static_cast<unsigned char>(c);
    switch (c) {
      case 'f':
        return 0x0c;
      case 'n':
        return 0x0a;
      case 'r':
        return 0x0d;
      case 't':
        return 0x09;
      case 'v':
        return 0x0b;
      case '0':
        return 0x00;  // the check refuses "\0" before a digit
      case 'x': {
        const int high = HexValue(Peek(2));
        const int low = HexValue(Peek(3));
        if (high < 0 || low < 0) throw NoForm{};
        at_ += 2;
        return high * 16 + low;
      }
      default:
        if (std::isalnum(static_cast<unsigned char>(c))) return -1;
        return static_cast<unsigned char>(c);
    }
  }

  static bool IsClassEscape(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

  ByteSet AtomEscape(bool& literal) {
    if (!Has(1)) throw NoForm{};
    const char c = Peek(1);
    if (IsClassEscape(c)) {
      at_ += 2;
      return AllBytes();  // locale-dependent to the matcher
    }
    const int byte = CharacterEscape(c);
    if (byte < 0) throw NoForm{};  // back references and anything unknown
    at_ += 2;
    literal = true;
    return OneByte(static_cast<unsigned char>(byte));
  }

  // One class member: its byte, or -1 for a member that makes the class "any byte".
  int ClassMember() {
    const char c = Peek();
    if (c == '[' && (Peek(1) == ':' || Peek(1) == '.' || Peek(1) == '=')) {
      const std::size_t end = p_.find(std::string{Peek(1), ']'}, at_ + 2);
      if (end == std::string_view::npos) throw NoForm{};
      at_ = end + 2;
      return -1;
    }
    if (c == '\\') {
      if (!Has(1)) throw NoForm{};
      const char e = Peek(1);
      if (IsClassEscape(e)) {
        at_ += 2;
        return -1;
      }
      const int byte = e == 'b' ? 0x08 : CharacterEscape(e);
      if (byte < 0) throw NoForm{};
      at_ += 2;
      return byte > 0x7f ? -1 : byte;
    }
    ++at_;
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x7f ? -1 : byte;
  }

  ByteSet Class() {
    ++at_;  // '['
    bool negated = false;
    if (Peek() == '^') {
      negated = true;
      ++at_;
    }
    if (Peek() == ']') {
      ++at_;
      // "[^]" is every byte; "[]" matches nothing, which the prefilter cannot say.
      if (negated) return AllBytes();
      throw NoForm{};
    }
    ByteSet set;
    bool anyByte = false;
    while (true) {
      if (AtEnd()) throw NoForm{};
      if (Peek() == ']') {
        ++at_;
        break;
      }
      const int first = ClassMember();
      if (!AtEnd() && Peek() == '-' && Has(1) && Peek(1) != ']') {
        ++at_;
        const int last = ClassMember();
        if (first < 0 || last < 0) throw NoForm{};  // a range with a class end
        if (last < first) throw NoForm{};
        for (int b = first; b <= last; ++b) set.set(static_cast<std::size_t>(b));
        continue;
      }
      if (first < 0)
        anyByte = true;
      else
        set.set(static_cast<std::size_t>(first));
    }
    // Any doubt about a member makes the whole class, negated or not, "any byte".
    if (anyByte) return AllBytes();
    return negated ? ~set : set;
  }

  std::string_view p_;
  std::size_t at_ = 0;
};

// --- the written-out expression ----------------------------------------------

void AppendByte(std::string& out, unsigned b) {
  if (std::isalnum(static_cast<int>(b)) && b < 0x80) {
    out.push_back(static_cast<char>(b));
    return;
  }
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", b);
  out += text;
}

void AppendSet(std::string& out, const ByteSet& set) {
  if (set.count() == 1) {
    for (unsigned b = 0; b < 256; ++b)
      if (set.test(b)) AppendByte(out, b);
    return;
  }
  out.push_back('[');
  for (unsigned b = 0; b < 256;) {
    if (!set.test(b)) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end + 1 < 256 && set.test(end + 1)) ++end;
    AppendByte(out, b);
    if (end > b) {
      out.push_back('-');
      AppendByte(out, end);
    }
    b = end + 1;
  }
  out.push_back(']');
}

void AppendBranches(std::string& out, const std::vector<std::vector<Node>>& branches);

void AppendSequence(std::string& out, const std::vector<Node>& items) {
  for (const Node& node : items) {
    switch (node.kind) {
      case Node::Kind::Anchor:
        out += node.anchor;  // a word boundary is left out
        break;
      case Node::Kind::Group:
        out += "(?:";
        AppendBranches(out, node.branches);
        out += ")";
        break;
      case Node::Kind::Bytes:
        AppendSet(out, node.bytes);
        if (node.min != 1 || node.max != 1) {
          out.push_back('{');
          out += std::to_string(node.min);
          out.push_back(',');
          if (node.max != kUnbounded) out += std::to_string(node.max);
          out.push_back('}');
        }
        break;
    }
  }
}

void AppendBranches(std::string& out, const std::vector<std::vector<Node>>& branches) {
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (i > 0) out.push_back('|');
    AppendSequence(out, branches[i]);
  }
}

// --- the matcher's work ------------------------------------------------------

struct Work {
  double visits = 0;   // state visits and backtracking steps
  double choices = 1;  // distinct ways through the part
};

Work BranchesWork(const std::vector<std::vector<Node>>& branches, double ways, double n);

// `ways`: the distinct ways through everything before the sequence.
Work SequenceWork(const std::vector<Node>& items, double ways, double n) {
  Work total;
  double before = ways;
  bool afterLiteral = false;
  for (const Node& node : items) {
    const bool literal = node.kind == Node::Kind::Bytes && node.literal;
    switch (node.kind) {
      case Node::Kind::Anchor:
        total.visits += before * static_cast<double>(node.states);
        break;
      case Node::Kind::Group: {
        const Work inner = BranchesWork(node.branches, before, n);
        total.visits += before * (2.0 + static_cast<double>(node.branches.size())) + inner.visits;
        before *= inner.choices;
        break;
      }
      case Node::Kind::Bytes: {
        if (literal && afterLiteral) break;  // a run of literals is one state
        const double top = node.max == kUnbounded ? n : std::min(static_cast<double>(node.max), n);
        const double range = std::max(0.0, top - static_cast<double>(node.min));
        total.visits += before * (literal || (node.min == 1 && node.max == 1) ? 1.0 : 2.0 + range);
        before *= range + 1.0;
        break;
      }
    }
    afterLiteral = literal;
  }
  total.choices = before / ways;
  return total;
}

Work BranchesWork(const std::vector<std::vector<Node>>& branches, double ways, double n) {
  Work total;
  total.choices = 0;
  for (const auto& branch : branches) {
    const Work one = SequenceWork(branch, ways, n);
    total.visits += one.visits;
    total.choices += one.choices;
  }
  return total;
}

// An upper bound of the states the matcher visits in one search of a text of n bytes.
double MatcherWork(const std::vector<std::vector<Node>>& pattern, std::size_t n) {
  const double length = static_cast<double>(n);
  const Work perStart = BranchesWork(pattern, 1.0, length);
  const double states = perStart.visits + 2.0 + static_cast<double>(pattern.size()) + 4.0;
  return 2.0 * (length + 1.0) * states;
}

// The matcher's budget of state visits for one search: the larger of
// (pattern length)^2 * n and n^2 (capped), each plus a constant.
double MatcherBudget(std::size_t patternLength, std::size_t n) {
  const double distance = static_cast<double>(std::max<std::size_t>(n, 1));
  const double length = static_cast<double>(std::max<std::size_t>(patternLength, 1));
  constexpr double kBase = 100000;
  constexpr double kCap = 100000000;
  return std::max(length * length * distance + kBase, std::min(distance * distance + kBase, kCap));
}

// The longest text length up to which the work stays below the budget: both grow
// with n, so work(b) < budget(a) proves every length between a and b.
std::optional<std::size_t> TrustedLength(const std::vector<std::vector<Node>>& pattern, std::size_t patternLength) {
  constexpr std::size_t kCap = std::size_t{1} << 26;
  if (!(MatcherWork(pattern, 0) < MatcherBudget(patternLength, 0))) return std::nullopt;
  std::size_t proven = 0;
  std::size_t step = 1;
  while (step > 0 && proven < kCap) {
    const std::size_t next = std::min(proven + step, kCap);
    if (MatcherWork(pattern, next) < MatcherBudget(patternLength, proven)) {
      proven = next;
      step *= 2;
    } else {
      step /= 2;
    }
  }
  return proven;
}

}  // namespace

std::optional<PrefilterForm> MakePrefilterForm(std::string_view pattern) {
  std::vector<std::vector<Node>> tree;
  try {
    tree = Reader(pattern).Pattern();
  } catch (const NoForm&) {
    return std::nullopt;
  }
  const auto trusted = TrustedLength(tree, pattern.size());
  if (!trusted) return std::nullopt;
  PrefilterForm form;
  AppendBranches(form.expression, tree);
  form.trustedLength = *trusted;
  return form;
}

}  // namespace conf::detail
