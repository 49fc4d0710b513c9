// The prefiltered search of a pattern list against the plain one-by-one search: the
// same verdict, and the same matcher errors in the same order, for every text.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "regex/pattern_set.h"
#include "regex/regex.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

using conf::CPatternSet;
using conf::CRegex;

// What a filter list decides: whether a pattern was found (an error counting as
// `onError`), and which patterns failed on the way, as the diagnostic log sees them.
struct Verdict {
  bool found = false;
  std::vector<std::string> failed;
  bool operator==(const Verdict&) const = default;
};

Verdict Decide(const CPatternSet& set, std::string_view text, bool onError) {
  Verdict verdict;
  verdict.found = set.AnyCandidate(text, [&](const CRegex& pattern) {
    const auto result = pattern.Search(text);
    if (result.Matched()) return true;
    if (result.Failed()) {
      verdict.failed.push_back(pattern.Pattern());
      return onError;
    }
    return false;
  });
  return verdict;
}

std::string Show(std::string_view text) { return testsupport::Printable(text, 200); }

// Every list of `patterns` and each single pattern, both ways, over every text.
void ExpectAgreement(const std::vector<std::string>& patterns, const std::vector<std::string>& texts) {
  std::vector<std::vector<std::string>> lists = {patterns};
  for (const auto& pattern : patterns) lists.push_back({pattern});
  for (const auto& list : lists) {
    const CPatternSet fast(list);
    const CPatternSet plain(list, /*usePrefilter=*/false);
    for (const auto& text : texts) {
      for (const bool onError : {true, false}) {
        const Verdict expected = Decide(plain, text, onError);
        const Verdict got = Decide(fast, text, onError);
        EXPECT_EQ(got.found, expected.found)
            << "list of " << list.size() << " starting [" << Show(list.front()) << "] text [" << Show(text) << "]";
        EXPECT_EQ(got.failed, expected.failed) << "text [" << Show(text) << "]";
      }
    }
  }
}

const std::vector<std::string>& TrickyPatterns() {
  static const std::vector<std::string> patterns = {
      "",
      "a*",
      "x?",
      "^",
      "$",
      "^$",
      "\\b",
      "(a|)",
      "(?:)",
      "ERROR",
      "^E,",
      "failed$",
      "^W,.*Fan 3 failed",
      "PSU\\d+ lost",
      "[A-Z]+ 12",
      "(high|low) threshold",
      "a.c",
      "a\\nc",
      "\\r$",
      "\\n$",
      "abc$",
      "[^a]",
      "[^\\n]+x",
      "\\s+",
      "\\S",
      "\\w\\W",
      "\\d{2,3}",
      "[[:alpha:]]+1",
      "[[:digit:]]$",
      "é",
      "[é]",
      "caf.",
      "\\xe9",
      "[\\x80-\\xff]",
      "\\x00",
      "a\\0b",
      "\\.",
      "\\$",
      "\\^x",
      "\\|",
      "a{0}",
      "a{3}",
      "a{2,}",
      "x*?y",
      "(ab)\\1",
      "a(?=b)",
      "a(?!b)",
      "(a+)+b",
      "(x+x+)+y",
      "(?:ab)+$",
      "a.*b.*c",
      "^.*$",
      ".*ERROR",
      "[-a]",
      "[a-]",
      "[\\]]",
      "[\\b]",
      "\\bword\\b",
      "cat|dog",
      "^(cat|dog)$",
      "a|^b",
      "{",
      "}",
      "]",
      "a{,2}",
      "[.]",
      "\\f\\v\\t",
      "[\\-x]",
      "q5",
      "5",
      "5[0-9]",
      "5.*z",
      // What ECMAScript defines and the matcher spells otherwise.
      "a\\Bb",
      "\\B",
      "\\Ba.*\\Bb.*\\Bc",
      "\\cJc$",
      "\\u0041",
      "[\\u0061-\\u0063]{3}",
      "a[^]c",
      "a[^]*b.*c",
      "[]|ERROR",
      "\\j\\q",
  };
  return patterns;
}

std::vector<std::string> TrickyTexts() {
  return {
      "",
      "a",
      "abc",
      "abc\n",
      "abc\r",
      "abc\r\n",
      "a\nc",
      "a\rc",
      "a\fc",
      "E,Active,System,2026/12/15 10:00:00,00001,0x0001,Event message number 1 with some text,",
      "W,Active,System,x Fan 3 failed",
      "PSU12 lost power",
      "TEMP 12",
      "Sensor 4 high threshold",
      "caf\xc3\xa9",
      std::string("a\0b", 3),
      std::string("\0ERROR", 6),
      "word, words",
      "ab ab abab",
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "{}]|^$.",
      "\x01\x7f\x80\xff",
      // Matches 64 bytes or more into a text, which some of the prefilter's scan code
      // misses.
      std::string(64, 'q') + "5",
      std::string(100, 'q') + "57qq",
      std::string(130, 'q') + "5xxz" + std::string(70, 'q'),
      std::string(30000, 'a'),              // the matcher runs out of budget on "a.*b.*c"
      "a" + std::string(20000, 'b') + "d",  // ... and "a.*b"-like patterns
      std::string(5000, 'x') + "ERROR",
  };
}

}  // namespace

TEST(PatternSetAgreement, HandPickedPatternsAndTexts) { ExpectAgreement(TrickyPatterns(), TrickyTexts()); }

// A short pattern at the end of a record beside patterns with repeated classes, at
// every record length up to 40 (some of the prefilter's scan code misses it at 18 to
// 32 bytes).
TEST(PatternSetAgreement, ShortPatternAtTheEndBesideClassRepeats) {
  std::vector<std::string> texts = {"W,Active,System,x Fan 4 failed"};
  for (std::size_t length = 0; length <= 38; ++length) texts.push_back(std::string(length, 'q') + "ed");
  ExpectAgreement({"Sensor 3 (high|low) threshold", "ed", "PSU\\d+ lost power 5", "Temperature [A-Z]+ 6"}, texts);
}

// A pattern that cannot match shorter texts still leaves the matcher's errors on
// long ones to the matcher.
TEST(PatternSetAgreement, MatcherErrorsOnLongTextsStay) {
  const std::string longText(30000, 'a');
  const CRegex pattern("a.*b");
  ASSERT_TRUE(pattern.Search(longText).Failed()) << "the matcher no longer fails here; pick another text";
  const CPatternSet set({"a.*b"});
  EXPECT_EQ(set.PrefilteredCount(), 1u);
  EXPECT_EQ(Decide(set, longText, true), (Verdict{true, {"a.*b"}}));
  EXPECT_EQ(Decide(set, "aaaa", true), (Verdict{}));
}

// Patterns of the kind administrators write all go through the prefilter; those
// that may match the empty text, or whose matcher work cannot be bounded, do not.
TEST(PatternSet, PrefiltersOrdinaryPatternsOnly) {
  EXPECT_EQ(CPatternSet({"Sensor 3 (high|low) threshold", "^W,.*Fan 4 failed", "PSU\\d+ lost power 5",
                         "Temperature [A-Z]+ 6", "DIMM 7 (correctable|uncorrectable)", "ERROR", "\\bfan\\b"})
                .PrefilteredCount(),
            7u);
  for (const char* pattern : {"", "a*", "^", "(a|)", "(a+)+b", "(ab)\\1", "a(?=b)", "(?:ab){2}"})
    EXPECT_EQ(CPatternSet({pattern}).PrefilteredCount(), 0u) << pattern;
  EXPECT_EQ(CPatternSet({"a", "b"}, /*usePrefilter=*/false).PrefilteredCount(), 0u);
}

// An empty pattern is found in every text, with or without the prefilter.
TEST(PatternSet, EmptyPatternIsFoundEverywhere) {
  const CPatternSet set({"zzz", ""});
  EXPECT_TRUE(Decide(set, "", false).found);
  EXPECT_TRUE(Decide(set, "anything", false).found);
}

namespace {

// A small random pattern over the constructs the grammar offers, from `rng`.
std::string RandomPattern(std::mt19937& rng, int depth = 0) {
  static const std::vector<std::string> atoms = {
      "a",   "b",           "c",    "E",     ",",      " ",   ".",   "\\d", "\\w",   "\\s",      "\\S", "\\W",
      "\\D", "[ab]",        "[^a]", "[a-c]", "[^\\n]", "\\n", "\\r", "\\.", "\\xe9", "\xc3\xa9", "\\b", "^",
      "$",   "[[:alpha:]]", "\\t",  "[,E]",  "0",      "9",   "\\B", "[^]", "\\cJ",  "\\u0061"};
  static const std::vector<std::string> quantifiers = {"", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,}", "*?", "+?"};
  std::uniform_int_distribution<int> count(1, 5);
  std::string pattern;
  const int items = count(rng);
  for (int i = 0; i < items; ++i) {
    std::uniform_int_distribution<int> kind(0, 9);
    const int k = kind(rng);
    if (k == 0 && depth < 2) {
      pattern += "(" + RandomPattern(rng, depth + 1) + "|" + RandomPattern(rng, depth + 1) + ")";
      if (rng() % 4 == 0) pattern += quantifiers[rng() % quantifiers.size()];
    } else {
      pattern += atoms[rng() % atoms.size()] + quantifiers[rng() % quantifiers.size()];
    }
  }
  if (rng() % 10 == 0) pattern += "|" + RandomPattern(rng, depth + 1);
  return pattern;
}

std::string RandomText(std::mt19937& rng) {
  static const char alphabet[] = {'a',  'b',  'c',  'E',  ',',    ' ',    '0',  '9',
                                  '\n', '\r', '\t', '\f', '\xc3', '\xa9', '\0', '_'};
  std::uniform_int_distribution<int> shape(0, 9);
  std::string text;
  if (shape(rng) == 0) {
    // Long and from few letters: enough backtracking for the matcher to give up.
    const std::size_t length = 1000 + rng() % 2000;
    for (std::size_t i = 0; i < length; ++i) text.push_back("ab,E"[rng() % (1 + rng() % 4)]);
    return text;
  }
  const std::size_t length = rng() % 40;
  for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[rng() % sizeof alphabet]);
  return text;
}

}  // namespace

TEST(PatternSetAgreement, GeneratedPatternsAndTexts) {
  std::mt19937 rng(20261215);
  std::vector<std::string> patterns;
  while (patterns.size() < 400) {
    std::string pattern = RandomPattern(rng);
    std::string error;
    if (conf::CheckRegex(pattern, error)) patterns.push_back(std::move(pattern));
  }
  // The comparison means something only when the prefilter takes most of them.
  std::size_t prefiltered = 0;
  for (const auto& pattern : patterns) prefiltered += CPatternSet({pattern}).PrefilteredCount();
  EXPECT_GT(prefiltered, patterns.size() / 2);
  std::vector<std::string> texts;
  for (int i = 0; i < 60; ++i) texts.push_back(RandomText(rng));
  for (std::size_t first = 0; first < patterns.size(); first += 16) {
    const std::vector<std::string> list(patterns.begin() + static_cast<std::ptrdiff_t>(first),
                                        patterns.begin() + static_cast<std::ptrdiff_t>(first + 16));
    ExpectAgreement(list, texts);
    if (HasFailure()) return;
  }
}

TEST(PatternSetCache, SameListSameSet) {
  conf::CPatternSetCache cache;
  const auto first = cache.Get({"ERROR", "Fan \\d+"});
  const auto again = cache.Get({"ERROR", "Fan \\d+"});
  const auto other = cache.Get({"Fan \\d+", "ERROR"});
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), other.get());
  EXPECT_EQ(cache.Size(), 2u);
}

// Without a scan routine that suits the processor the prefilter stays off and the
// matcher decides; with either routine it runs (the SSSE3 one on any processor).
TEST(PatternSetEngine, WithoutTheScanRoutinesTheMatcherDecides) {
  EXPECT_FALSE(conf::detail::PrefilterRunsWith(false, false));
  EXPECT_TRUE(conf::detail::PrefilterRunsWith(false, true));
  EXPECT_TRUE(conf::detail::PrefilterRunsWith(true, true));
  // This process's engine passed the same known answers.
  EXPECT_EQ(CPatternSet({"ERROR"}).PrefilteredCount(), 1u);
}

// The library's scan routines are looked for on x86-64 only.
#if defined(__x86_64__)

namespace {

// The file of the loaded library whose name starts with `name`, from this process's
// memory map.
std::string LoadedLibrary(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find('/');
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at);
    if (std::filesystem::path(path).filename().string().starts_with(name)) return path;
  }
  return "";
}

template <typename T>
T* At(std::string& image, std::size_t offset) {
  return reinterpret_cast<T*>(image.data() + offset);
}

// The library image with the exported routines `names` hidden from every other
// program: each name gets a last letter that nobody asks for, and the library's own
// references to the routine point at it directly instead of through the name. Empty
// when the image has another shape than this expects.
std::string WithoutExports(std::string image, const std::vector<std::string>& names) {
  if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return "";
  const auto* header = At<Elf64_Ehdr>(image, 0);
  const auto* sections = At<Elf64_Shdr>(image, header->e_shoff);
  const Elf64_Shdr* symbols = nullptr;
  for (int i = 0; i < header->e_shnum; ++i)
    if (sections[i].sh_type == SHT_DYNSYM) symbols = &sections[i];
  if (symbols == nullptr) return "";
  const Elf64_Shdr& strings = sections[symbols->sh_link];
  std::size_t hidden = 0;
  for (std::size_t index = 0; index < symbols->sh_size / sizeof(Elf64_Sym); ++index) {
    auto* symbol = At<Elf64_Sym>(image, symbols->sh_offset + index * sizeof(Elf64_Sym));
    char* name = At<char>(image, strings.sh_offset + symbol->st_name);
    if (std::find(names.begin(), names.end(), std::string(name)) == names.end()) continue;
    for (int i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type != SHT_RELA) continue;
      for (std::size_t r = 0; r < sections[i].sh_size / sizeof(Elf64_Rela); ++r) {
        auto* relocation = At<Elf64_Rela>(image, sections[i].sh_offset + r * sizeof(Elf64_Rela));
        if (ELF64_R_SYM(relocation->r_info) != index) continue;
        if (ELF64_R_TYPE(relocation->r_info) != R_X86_64_GLOB_DAT) return "";
        relocation->r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
        relocation->r_addend = static_cast<Elf64_Sxword>(symbol->st_value);
      }
    }
    name[std::strlen(name) - 1] = 'X';
    ++hidden;
  }
  return hidden == names.size() ? image : "";
}

}  // namespace

// Builds of the library without the scan routines: the program starts, the
// prefilter runs on the routine that is left (the SSSE3 one runs on any processor)
// or stays off, and the answers are the same.
TEST(PatternSetEngine, LibraryWithoutTheScanRoutines) {
  const std::string library = LoadedLibrary("libhs.so");
  ASSERT_FALSE(library.empty()) << "the prefilter's library is not loaded";
  // Under the name programs ask for: "libhs.so.5" of "libhs.so.5.4.9".
  const std::string file = std::filesystem::path(library).filename().string();
  const std::string asked = file.substr(0, file.find('.', file.find(".so.") + 4));
  const std::string answers = "found\nfound\nnot found\n";
  const auto usual = testsupport::RunProgram({PREFILTER_PROBE});
  EXPECT_EQ(usual.exitCode, 0) << usual.err;
  EXPECT_EQ(usual.out, "prefiltered 3\n" + answers);

  struct Case {
    std::vector<std::string> missing;
    const char* prefiltered;
  } cases[] = {{{"avx2_hs_scan", "core2_hs_scan"}, "prefiltered 0\n"}, {{"avx2_hs_scan"}, "prefiltered 3\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing.size());
    const std::string image = WithoutExports(testsupport::ReadFile(library), c.missing);
    ASSERT_FALSE(image.empty()) << library << " has another shape than expected";
    const testsupport::TempFolder folder("tw-no-scan-routines");
    std::ofstream(folder.File(asked), std::ios::binary) << image;
    const auto without = testsupport::RunProgram({PREFILTER_PROBE}, "", {{"LD_LIBRARY_PATH", folder.Path()}});
    EXPECT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(without.out, c.prefiltered + answers);
  }
}

#endif
