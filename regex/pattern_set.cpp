#include "regex/pattern_set.h"

#include <hs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "regex/prefilter_form.h"

// The library's AVX-512 scan code misses matches that start 64 bytes or more into a
// text (a single-character pattern in single-match mode, "a[0-9]", "a.*b", ...;
// measured with Debian's 5.4.9), and its AVX2 code misses a two-letter literal at the
// end of a text of 18 to 32 bytes when the database also holds a pattern such as
// "PSU\d+ lost power 5" (same version). Its build carries one scan routine per
// instruction set and exports them without declaring them; the prefilter compiles
// for, and scans with, the AVX2 one when it gives every known answer, else the SSSE3
// one. The references are weak: a build of the library without them resolves them
// to null when the program starts, instead of keeping it from starting, and the
// filters then go to the matcher alone.
#if defined(__x86_64__)
extern "C" {
__attribute__((weak)) hs_error_t avx2_hs_scan(const hs_database_t* db, const char* data, unsigned length,
                                              unsigned flags, hs_scratch_t* scratch, match_event_handler onEvent,
                                              void* context);
__attribute__((weak)) hs_error_t core2_hs_scan(const hs_database_t* db, const char* data, unsigned length,
                                               unsigned flags, hs_scratch_t* scratch, match_event_handler onEvent,
                                               void* context);
}
#endif

namespace conf {
namespace {

constexpr unsigned kBaseFlags = HS_FLAG_SINGLEMATCH;

using ScanFunction = hs_error_t (*)(const hs_database_t*, const char*, unsigned, unsigned, hs_scratch_t*,
                                    match_event_handler, void*);

// The target the databases are compiled for and the scan routine that runs them.
struct Engine {
  hs_platform_info_t platform{};
  ScanFunction scan = nullptr;
  bool usable = false;
};

int OnEachMatch(unsigned id, unsigned long long, unsigned long long, unsigned, void* context) {
  static_cast<std::vector<unsigned>*>(context)->push_back(id);
  return 0;
}

// A database of the expressions with the given flags, ids 0, 1, ..., or null.
hs_database_t* CompileKnown(const std::vector<const char*>& expressions, unsigned flags, const Engine& engine) {
  std::vector<unsigned> allFlags(expressions.size(), flags);
  std::vector<unsigned> ids(expressions.size());
  for (unsigned id = 0; id < ids.size(); ++id) ids[id] = id;
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_multi(expressions.data(), allFlags.data(), ids.data(), static_cast<unsigned>(expressions.size()),
                       HS_MODE_BLOCK, &engine.platform, &database, &error) != HS_SUCCESS) {
    hs_free_compile_error(error);
    return nullptr;
  }
  return database;
}

// Whether scanning each needle, at every offset across several vector widths, reports
// exactly the ids `expected(k)` gives for needle k.
bool FindsAtEveryOffset(const Engine& engine, const hs_database_t* database, const std::vector<const char*>& needles,
                        const std::function<std::vector<unsigned>(std::size_t)>& expected) {
  hs_scratch_t* scratch = nullptr;
  bool allFound = hs_alloc_scratch(database, &scratch) == HS_SUCCESS;
  std::vector<unsigned> ids;
  for (std::size_t k = 0; allFound && k < needles.size(); ++k) {
    const std::vector<unsigned> wanted = expected(k);
    for (std::size_t offset = 0; allFound && offset < 260; ++offset) {
      for (const std::size_t tail : {0, 1, 7, 70}) {
        const std::string text = std::string(offset, 'q') + needles[k] + std::string(tail, 'q');
        ids.clear();
        allFound = engine.scan(database, text.data(), static_cast<unsigned>(text.size()), 0, scratch, OnEachMatch,
                               &ids) == HS_SUCCESS;
        std::sort(ids.begin(), ids.end());
        allFound = allFound && ids == wanted;
        if (!allFound) break;
      }
    }
  }
  hs_free_scratch(scratch);
  return allFound;
}

// Whether a database of `expressions` reports exactly the first of them for `needle`
// at every offset.
bool FindsFirstAtEveryOffset(const Engine& engine, const std::vector<const char*>& expressions, unsigned flags,
                             const char* needle) {
  hs_database_t* database = CompileKnown(expressions, flags, engine);
  const bool found = database != nullptr && FindsAtEveryOffset(engine, database, {needle},
                                                               [](std::size_t) { return std::vector<unsigned>{0}; });
  hs_free_database(database);
  return found;
}

// Known answers the engine must give before the prefilter relies on it: shapes whose
// matches the library has been seen to miss, each alone, a database of a dozen
// literals as the filter lists make them, a short literal beside a pattern with a
// repeated class, and a pattern compiled in prefilter mode, all at every offset across
// several vector widths. A wrong answer leaves every pattern to the matcher.
bool PassesKnownAnswers(const Engine& engine) {
  const std::vector<const char*> expressions = {"a", "a[0-9]", "a[\\x00-\\xff]{0,}b", "ab", "[ab]c"};
  const std::vector<const char*> needles = {"a", "a5", "axxb", "ab", "bc"};
  for (std::size_t k = 0; k < expressions.size(); ++k)
    if (!FindsFirstAtEveryOffset(engine, {expressions[k]}, kBaseFlags, needles[k])) return false;
  // A dozen literals in one database, as a filter list makes them (a comma written as
  // a byte escape): each text holds exactly one of them.
  const std::vector<const char*> literals = {"ERROR",  "Fan 3", "PSU1 lost", "DIMM",  "Temp", "x9",
                                             "failed", "Power", "Sensor",    "A,B,C", "ZZZ",  "E\\x2cA"};
  const std::vector<const char*> literalTexts = {"ERROR",  "Fan 3", "PSU1 lost", "DIMM",  "Temp", "x9",
                                                 "failed", "Power", "Sensor",    "A,B,C", "ZZZ",  "E,A"};
  hs_database_t* database = CompileKnown(literals, kBaseFlags, engine);
  bool found = database != nullptr && FindsAtEveryOffset(engine, database, literalTexts, [](std::size_t k) {
                 return std::vector<unsigned>{static_cast<unsigned>(k)};
               });
  hs_free_database(database);
  // A short literal beside a pattern with a repeated class, the literal at the end; a
  // pattern in prefilter mode, as forms that cannot be compiled exactly are.
  return found && FindsFirstAtEveryOffset(engine, {"ed", "PSU\\d+ lost power 5"}, kBaseFlags, "ed") &&
         FindsFirstAtEveryOffset(engine, {"Fan[0-9]{2,300}x"}, kBaseFlags | HS_FLAG_PREFILTER, "Fan12345x");
}

// The first engine of the scan routines the library exports (null when it lacks one)
// that gives every known answer: the AVX2 routine where the processor has it, then
// the SSSE3 one. None: not usable.
Engine ChooseEngine(ScanFunction avx2Scan, ScanFunction core2Scan) {
  hs_platform_info_t platform{};
  if (hs_valid_platform() != HS_SUCCESS || hs_populate_platform(&platform) != HS_SUCCESS) return {};
  platform.cpu_features &= ~static_cast<unsigned long long>(HS_CPU_FEATURES_AVX512 | HS_CPU_FEATURES_AVX512VBMI);
  std::vector<Engine> engines;
  if ((platform.cpu_features & HS_CPU_FEATURES_AVX2) != 0 && avx2Scan != nullptr)
    engines.push_back(Engine{.platform = platform, .scan = avx2Scan});
  // The SSSE3 routine runs databases compiled for no particular features.
  platform.cpu_features = 0;
  if (core2Scan != nullptr) engines.push_back(Engine{.platform = platform, .scan = core2Scan});
  for (Engine& engine : engines) {
    engine.usable = PassesKnownAnswers(engine);
    if (engine.usable) return engine;
  }
  return {};
}

Engine ChooseEngine() {
#if defined(__x86_64__)
  return ChooseEngine(avx2_hs_scan, core2_hs_scan);
#else
  return ChooseEngine(nullptr, hs_scan);
#endif
}

const Engine& TheEngine() {
  static const Engine engine = ChooseEngine();
  return engine;
}

// The flags a form compiles with: exactly when the prefilter can, else in its
// prefilter mode (a superset of the matches). Nothing when it cannot compile the
// form either way, or when the form may match the empty text (a search then finds
// the pattern in every text, which the prefilter does not report).
std::optional<unsigned> UsableFlags(const std::string& expression) {
  for (const unsigned flags : {kBaseFlags, kBaseFlags | HS_FLAG_PREFILTER}) {
    hs_expr_info_t* info = nullptr;  // independent of the target
    hs_compile_error_t* error = nullptr;
    if (hs_expression_info(expression.c_str(), flags, &info, &error) != HS_SUCCESS) {
      hs_free_compile_error(error);
      continue;
    }
    const bool nonEmpty = info->min_width > 0;
    std::free(info);
    if (nonEmpty) return flags;
    return std::nullopt;
  }
  return std::nullopt;
}

// One scratch space per thread, grown to fit every database it meets. Checking the
// fit costs several times a short record's scan, so the databases it was grown for
// are remembered (a scratch space only ever grows).
struct ThreadScratch {
  hs_scratch_t* scratch = nullptr;
  std::vector<std::uint64_t> fitted;  // serial numbers of databases
  ~ThreadScratch() { hs_free_scratch(scratch); }

  bool Fit(const hs_database_t* database, std::uint64_t serial) {
    if (std::find(fitted.begin(), fitted.end(), serial) != fitted.end()) return true;
    if (hs_alloc_scratch(database, &scratch) != HS_SUCCESS) return false;
    if (fitted.size() >= 64) fitted.clear();
    fitted.push_back(serial);
    return true;
  }
};

std::atomic<std::uint64_t> nextSerial{1};

struct Reported {
  std::vector<unsigned>* ids;
};

int OnMatch(unsigned id, unsigned long long, unsigned long long, unsigned, void* context) {
  static_cast<Reported*>(context)->ids->push_back(id);
  return 0;
}

}  // namespace

struct CPatternSet::Prefilter {
  hs_database_t* database = nullptr;
  std::uint64_t serial = nextSerial++;      // never reused, unlike the database's address
  std::vector<std::size_t> watched;         // database id -> pattern index
  std::vector<std::size_t> trustedLength;   // by database id
  std::vector<std::size_t> alwaysSearched;  // pattern indexes, ascending
  std::size_t shortestTrust = 0;            // the smallest trustedLength

  ~Prefilter() { hs_free_database(database); }
};

CPatternSet::CPatternSet(std::vector<std::string> patterns, bool usePrefilter) {
  patterns_.reserve(patterns.size());
  for (auto& text : patterns) patterns_.emplace_back(std::move(text));
  if (!usePrefilter || patterns_.empty() || !TheEngine().usable) return;

  auto prefilter = std::make_unique<Prefilter>();
  std::vector<std::string> expressions;
  std::vector<unsigned> flags;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    std::optional<unsigned> usable;
    std::optional<detail::PrefilterForm> form;
    if (patterns_[i].IsValid()) form = detail::MakePrefilterForm(patterns_[i].Pattern());
    if (form) usable = UsableFlags(form->expression);
    if (!usable) {
      prefilter->alwaysSearched.push_back(i);
      continue;
    }
    prefilter->watched.push_back(i);
    prefilter->trustedLength.push_back(form->trustedLength);
    expressions.push_back(std::move(form->expression));
    flags.push_back(*usable);
  }
  // A form the whole-set compile still refuses leaves the set and goes to the
  // matcher; any other failure leaves every pattern to the matcher.
  while (!expressions.empty()) {
    std::vector<const char*> texts;
    std::vector<unsigned> ids;
    for (std::size_t k = 0; k < expressions.size(); ++k) {
      texts.push_back(expressions[k].c_str());
      ids.push_back(static_cast<unsigned>(k));
    }
    hs_compile_error_t* error = nullptr;
    const hs_error_t status =
        hs_compile_multi(texts.data(), flags.data(), ids.data(), static_cast<unsigned>(texts.size()), HS_MODE_BLOCK,
                         &TheEngine().platform, &prefilter->database, &error);
    if (status == HS_SUCCESS) break;
    const int refused = error != nullptr ? error->expression : -1;
    hs_free_compile_error(error);
    prefilter->database = nullptr;
    if (refused < 0 || static_cast<std::size_t>(refused) >= expressions.size()) {
      for (const std::size_t index : prefilter->watched) prefilter->alwaysSearched.push_back(index);
      expressions.clear();
      prefilter->watched.clear();
      break;
    }
    const auto at = static_cast<std::size_t>(refused);
    prefilter->alwaysSearched.push_back(prefilter->watched[at]);
    expressions.erase(expressions.begin() + static_cast<std::ptrdiff_t>(at));
    flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(at));
    prefilter->watched.erase(prefilter->watched.begin() + static_cast<std::ptrdiff_t>(at));
    prefilter->trustedLength.erase(prefilter->trustedLength.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (prefilter->database == nullptr) {
    prefilter->watched.clear();
    prefilter->trustedLength.clear();
  }
  std::sort(prefilter->alwaysSearched.begin(), prefilter->alwaysSearched.end());
  if (!prefilter->trustedLength.empty())
    prefilter->shortestTrust = *std::min_element(prefilter->trustedLength.begin(), prefilter->trustedLength.end());
  prefilter_ = std::move(prefilter);
}

CPatternSet::~CPatternSet() = default;

std::size_t CPatternSet::PrefilteredCount() const { return prefilter_ ? prefilter_->watched.size() : 0; }

bool CPatternSet::AnyCandidate(std::string_view text, const std::function<bool(const CRegex&)>& visit) const {
  const auto visitAll = [&] {
    for (const CRegex& pattern : patterns_)
      if (visit(pattern)) return true;
    return false;
  };
  const Prefilter* prefilter = prefilter_.get();
  if (prefilter == nullptr || prefilter->database == nullptr || text.size() > UINT_MAX) return visitAll();

  thread_local ThreadScratch local;
  thread_local std::vector<unsigned> reportedIds;
  thread_local std::vector<std::size_t> candidates;
  reportedIds.clear();
  bool scanned = local.Fit(prefilter->database, prefilter->serial);
  if (scanned) {
    Reported reported{&reportedIds};
    scanned = TheEngine().scan(prefilter->database, text.data(), static_cast<unsigned>(text.size()), 0, local.scratch,
                               OnMatch, &reported) == HS_SUCCESS;
  }
  if (!scanned) return visitAll();

  candidates = prefilter->alwaysSearched;
  for (const unsigned id : reportedIds) candidates.push_back(prefilter->watched[id]);
  // On a text longer than some pattern's trusted length the matcher decides that
  // pattern whatever the prefilter said.
  if (text.size() > prefilter->shortestTrust) {
    for (std::size_t id = 0; id < prefilter->watched.size(); ++id)
      if (text.size() > prefilter->trustedLength[id]) candidates.push_back(prefilter->watched[id]);
  }
  if (candidates.empty()) return false;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // `visit` may search another set on this thread; work on a copy.
  const std::vector<std::size_t> order = candidates;
  for (const std::size_t index : order)
    if (visit(patterns_[index])) return true;
  return false;
}

namespace detail {

bool PrefilterRunsWith(bool avx2Exported, bool core2Exported) {
#if defined(__x86_64__)
  return ChooseEngine(avx2Exported ? avx2_hs_scan : nullptr, core2Exported ? core2_hs_scan : nullptr).usable;
#else
  return ChooseEngine(nullptr, avx2Exported || core2Exported ? hs_scan : nullptr).usable;
#endif
}

}  // namespace detail

std::shared_ptr<const CPatternSet> CPatternSetCache::Get(const std::vector<std::string>& patterns) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto& set = sets_[patterns];
  if (!set) set = std::make_shared<const CPatternSet>(patterns);
  return set;
}

std::size_t CPatternSetCache::Size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return sets_.size();
}

}  // namespace conf
