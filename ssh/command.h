#pragma once
// One command run on the controller over an exec channel of an authenticated,
// non-blocking session: the command text, its white and black filters and options,
// and the results of the last run.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "regex/pattern_set.h"
#include "ssh/ssh_base.h"

namespace ssh {

// A command's compiled white or black list (ECMAScript grammar, case-sensitive).
using FilterSet = std::shared_ptr<const conf::CPatternSet>;
// Both lists of a command, compiled; a null list counts as empty.
struct FilterLists {
  FilterSet white;
  FilterSet black;
};
// Compiles both lists from their texts, for a command of its own.
FilterLists CompileFilterLists(const std::vector<std::string>& whiteFilterTexts,
                               const std::vector<std::string>& blackFilterTexts);

class CCommand : public CSSHBase {
 public:
  // Compiles every filter text in order; a text that does not compile throws
  // std::invalid_argument with the regular-expression compiler's text.
  CCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
           const std::vector<std::string>& blackFilterTexts, const std::map<std::string, std::string>& options);
  // Takes lists compiled before (shared between the commands of many cycles); a
  // list holding a pattern that does not compile throws as above.
  CCommand(const std::string& commandText, FilterLists filters, const std::map<std::string, std::string>& options);

  // Virtual operations.
  ~CCommand() override;  // ReleaseChannel, then the fields
  // Runs the command. `wait` points at the length of each socket wait, read
  // once at the start; `maxWaits` bounds the waits of each step. 0 once the exec
  // request was accepted, else the session's last libssh2 error number.
  virtual int Execute(Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
                      const std::chrono::seconds* wait) = 0;
  // Frees the channel if one is held; harmless otherwise.
  virtual void ReleaseChannel();
  // True when the white list is empty or one of its patterns is found in `text`
  // (taken up to its first NUL).
  virtual bool PassesWhiteFilters(const std::string& text);
  virtual bool OutputPassesWhiteFilters();  // PassesWhiteFilters(output), virtually
  // True when one pattern of the black list is found in `text`; false for an empty
  // list.
  virtual bool MatchesBlackFilter(const std::string& text);
  virtual bool OutputMatchesBlackFilter();  // MatchesBlackFilter(output), virtually

  // Accessors: copies.
  std::string GetCommand() const { return commandText; }
  std::string GetErrorText() const { return errorText; }
  std::string GetOutput() const { return output; }

  // Fields read by the worker and the command runs.
  LIBSSH2_CHANNEL* channel = nullptr;
  std::string commandText;
  FilterSet whiteFilters;  // never null
  FilterSet blackFilters;  // never null
  std::map<std::string, std::string> optionMap;
  // Set by a run whose command could not be run (the channel could not be opened
  // or the exec request failed) or whose output ended before its end of file;
  // errorText then holds "<call> error. code=<n>, message=<text>". Cleared by every
  // run.
  std::string errorText;
  std::int32_t errorFlag = 0;
  std::string output;  // standard output of the last run, bytes as received
  // True when the output was read up to the channel's end of file; false when the
  // read ended early (the connection failed, or the controller fell silent for the
  // whole wait budget), so that `output` may lack its end.
  bool outputComplete = false;
  std::int32_t exitStatus = 0;
  std::string exitSignal;  // signal that ended the remote command, if any
};

}  // namespace ssh
