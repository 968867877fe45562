// One word of a command line read as an option: its name, and the value written inside it
// ("--rate=48000"). An option that takes a value finds it there or in the next word. The
// programs' own option readers (ombrexa-render's, the application's) share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrexa {

struct OptionWord {
  std::string_view name;
  std::optional<std::string_view> inlineValue;

  // Only long options carry a value inside them; "-o=x" is the option "-o=x".
  static OptionWord of(std::string_view word) {
    OptionWord option{word, std::nullopt};
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      if (equals != std::string_view::npos) {
        option.name = word.substr(0, equals);
        option.inlineValue = word.substr(equals + 1);
      }
    }
    return option;
  }

  // The option's value into `value`: the one inside the word, else the next word, which `at`
  // then steps over. False, with `error` saying so, when there is none.
  bool takeValue(int argc, const char* const* argv, int& at, std::string_view& value,
                 std::string& error) const {
    if (inlineValue) {
      value = *inlineValue;
      return true;
    }
    if (at + 1 >= argc || argv[at + 1] == nullptr) {
      error = "option " + std::string(name) + " needs a value";
      return false;
    }
    value = argv[++at];
    return true;
  }
};

}  // namespace ombrexa
