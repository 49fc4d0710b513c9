#pragma once
// Reading text values from the settings documents. A value that is not a text,
// null included, raises the YAML library's conversion error, which Load reports
// (the library itself would read a null as the text "null").
#include <yaml-cpp/yaml.h>

#include <string>

#include "platform/secure_wipe.h"

namespace conf {

// The text of a scalar, as it stands.
inline std::string ReadText(const YAML::Node& node) {
  if (!node.IsScalar()) throw YAML::TypedBadConversion<std::string>(node.Mark());
  return node.Scalar();
}

// Copies the text of a scalar into `text` without leaving a temporary copy behind;
// the old content is wiped first (for secrets).
inline void ReadText(const YAML::Node& node, std::string& text) {
  if (!node.IsScalar()) throw YAML::TypedBadConversion<std::string>(node.Mark());
  platform::WipeText(text);
  text.assign(node.Scalar());
}

}  // namespace conf
