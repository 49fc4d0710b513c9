#pragma once
// The steps of the OK command and of the default-controller trial as both front ends
// name them, and the text a step shows: a string-table id with its insert, or a text
// made elsewhere (the address checks' fixed texts, the settings store's own).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

enum class SequenceStep {
  Request,
  TrialAddress,
  CheckAddress,
  CheckUser,
  CheckPassword,
  CheckConfirm,
  ConnectionTest,
  ConfirmRestart,
  StopService,
  SaveSettings,
  StartService,
};

// The step's name in the headless program's answer ("check_address", ...).
std::string_view StepName(SequenceStep step);

struct StepText {
  std::uint32_t id = 0;               // string-table id; 0 when `fixed` is the text
  std::optional<std::string> insert;  // the one insert of the text, when it takes one
  std::string fixed;
  std::uint32_t captionId = 0;  // the dialog's box caption; 0 for the program's name

  static StepText Catalogue(std::uint32_t id, std::uint32_t captionId) {
    return StepText{id, std::nullopt, {}, captionId};
  }
  static StepText Catalogue(std::uint32_t id, std::string insert, std::uint32_t captionId) {
    return StepText{id, std::move(insert), {}, captionId};
  }
  static StepText Fixed(std::string text, std::uint32_t captionId) {
    return StepText{0, std::nullopt, std::move(text), captionId};
  }

  // The text in the user's language.
  std::string Text() const;
};

}  // namespace brindle
