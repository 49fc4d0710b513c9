#pragma once
// The load cycle shared by every settings file: existence check, parse, document
// check, decode, value check. Load never lets an exception out; on failure the
// caller's record is untouched and GetErrorMessage says why.
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <ios>
#include <stdexcept>
#include <string>

#include "config/file_checks.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/text.h"

namespace conf {

template <typename T>
class CManagerTemplate {
 public:
  virtual ~CManagerTemplate() = default;

  virtual bool Load(const std::string& path, T& record) {
    errorMessage.clear();
    return Guarded(
        [&] {
          if (!FileExists(path)) {
            ReportError(errorMessage);
            return false;
          }
          const YAML::Node document = YAML::LoadFile(path);
          T fresh{};
          if (!ValidateNode(document)) return false;
          if (!Decode(document, fresh)) return false;
          if (!Validate(fresh)) return false;
          record = std::move(fresh);
          return true;
        },
        "unknown error %s", " ");
  }

  std::string GetErrorMessage() const { return errorMessage; }

 protected:
  virtual bool Decode(const YAML::Node& document, T& record) = 0;
  virtual bool ValidateNode(const YAML::Node& document) = 0;
  virtual bool Validate(const T& record) = 0;
  // Prints the text as it stands, with no line break added.
  virtual void ReportError(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }

  // True when the path names an existing file; otherwise string 114 with the path.
  bool FileExists(const std::string& path) {
    if (IsExistingFile(path)) return true;
    errorMessage = LoadResourceMessageA(resources::kStrFileNotExist, path);
    return false;
  }
  // True when the key is defined; otherwise string 113 with the key.
  bool RequireKey(const YAML::Node& document, const std::string& key) {
    if (document[key].IsDefined()) return true;
    errorMessage = LoadResourceMessageA(resources::kStrKeyNotFound, key);
    return false;
  }
  // True when the key is defined and not null; otherwise string 111 with the key.
  bool RequireValue(const YAML::Node& document, const std::string& key) {
    const YAML::Node value = document[key];
    if (value.IsDefined() && !value.IsNull()) return true;
    return InvalidSetting(key);
  }
  // Every key defined (string 113 for the first missing one), then every value
  // present (string 111 for the first null one).
  template <typename Keys>
  bool RequireKeysAndValues(const YAML::Node& document, const Keys& keys) {
    for (const char* key : keys) {
      if (!RequireKey(document, key)) return false;
    }
    for (const char* key : keys) {
      if (!RequireValue(document, key)) return false;
    }
    return true;
  }
  // Sets the error text to string 111 with the key; always false.
  bool InvalidSetting(const std::string& key) {
    errorMessage = LoadResourceMessageA(resources::kStrSettingInvalid, key);
    return false;
  }

  // Runs the step; an exception that escapes it becomes the error text
  // "YAML::Exception (<what>)", "std::ios_base::failure (<what>)" or
  // "std::exception (<what>)", anything else `unknownFormat` with `unknownInsert`.
  // The text is reported; the result is then false.
  template <typename Step>
  bool Guarded(Step&& step, const char* unknownFormat, const char* unknownInsert) {
    try {
      return step();
    } catch (const YAML::Exception& e) {
      Fail("YAML::Exception (%s)", e.what());
    } catch (const std::ios_base::failure& e) {
      Fail("std::ios_base::failure (%s)", e.what());
    } catch (const std::exception& e) {
      Fail("std::exception (%s)", e.what());
    } catch (...) {
      Fail(unknownFormat, unknownInsert);
    }
    return false;
  }

  // A printf-style error text with one "%s" insert ("YAML::Exception (%s)", ...).
  static std::string FormatErrorText(const char* format, const char* text) {
    const int needed = std::snprintf(nullptr, 0, format, text);
    std::string result(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    std::snprintf(result.data(), result.size() + 1, format, text);
    return result;
  }

  std::string errorMessage;

 private:
  void Fail(const char* format, const char* text) {
    errorMessage = FormatErrorText(format, text);
    ReportError(errorMessage);
  }
};

}  // namespace conf
