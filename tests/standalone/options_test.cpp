// The application's switches: each word sets its own field and nothing else, and a switch
// given a value is refused in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standalone/options.h"

namespace ombrexa::standalone {
namespace {

struct SwitchCase {
  const char* word;
  bool Options::*field;
};

constexpr SwitchCase kSwitches[] = {
    {"-h", &Options::showHelp},
    {"--help", &Options::showHelp},
    {"--version", &Options::showVersion},
    {"--list-devices", &Options::listDevices},
    {"--no-gui", &Options::noGui},
    {"--no-connect", &Options::noConnect},
    {"--follow-jack-transport", &Options::followJackTransport},
    {"--play", &Options::play},
};

bool parse(std::vector<std::string> words, Options& options, std::string& error) {
  std::vector<const char*> argv{"ombrexa"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(OmbrexaOptions, EachSwitchSetsItsOwnFieldAndNoOther) {
  for (const SwitchCase& given : kSwitches) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({given.word}, options, error)) << given.word << ": " << error;
    for (const SwitchCase& other : kSwitches) {
      EXPECT_EQ(options.*other.field, other.field == given.field)
          << given.word << " and the field of " << other.word;
    }
  }
}

TEST(OmbrexaOptions, ALongSwitchGivenAValueIsRefused) {
  for (const SwitchCase& given : kSwitches) {
    const std::string word = given.word;
    if (word.rfind("--", 0) != 0) continue;  // only long options carry a value inside them
    Options options;
    std::string error;
    EXPECT_FALSE(parse({word + "=1"}, options, error)) << word;
    EXPECT_EQ(error, "option " + word + " takes no value");
    EXPECT_FALSE(options.*given.field) << word;
  }
}

}  // namespace
}  // namespace ombrexa::standalone
