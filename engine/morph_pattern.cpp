#include "engine/morph_pattern.h"

#include "engine/safe_math.h"

namespace ombrexa {

namespace {

// The four shapes every built-in pattern uses, as single-precision constants: sine, rising
// saw, pulse and white noise among the 208 choices.
constexpr double kSine = static_cast<double>(0.007f);
constexpr double kSaw = static_cast<double>(0.021f);
constexpr double kPulse = static_cast<double>(0.031f);
constexpr double kNoise = static_cast<double>(0.035f);
constexpr std::array<double, 4> kLetters = {kSine, kSaw, kPulse, kNoise};

using Row = std::array<double, MorphPattern::kStepCount>;

// Builds a row from a form such as "ABACABAC", letter i of the form standing for letters[i].
Row rowFromForm(const char* form, const std::array<int, 4>& letters) {
  Row row{};
  for (std::size_t k = 0; k < row.size(); ++k) row[k] = kLetters[letters[form[k] - 'A']];
  return row;
}

}  // namespace

MorphPattern::MorphPattern(const WaveBank& bank, Random& random, std::uint32_t seed)
    : tableSize(bank.tableSize()), patternTable{}, waveBank(&bank) {
  buildPatternTable(random, seed);
}

void MorphPattern::buildPatternTable(Random& random, std::uint32_t seed) {
  std::size_t row = 0;
  // 0-3: one shape throughout.
  for (int a = 0; a < 4; ++a) patternTable[row++] = rowFromForm("AAAAAAAA", {a, 0, 0, 0});

  // Ordered pairs and triples of distinct shapes, first letter slowest, in S W P N order.
  std::array<std::array<int, 4>, 12> pairs{};
  std::array<std::array<int, 4>, 24> triples{};
  std::size_t pairCount = 0;
  std::size_t tripleCount = 0;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      if (b == a) continue;
      pairs[pairCount++] = {a, b, 0, 0};
      for (int c = 0; c < 4; ++c) {
        if (c == a || c == b) continue;
        // The fourth letter completes the ordering for the ABCD rows.
        triples[tripleCount++] = {a, b, c, 6 - a - b - c};
      }
    }
  }

  for (const auto& pair : pairs) patternTable[row++] = rowFromForm("AAABAAAB", pair);
  for (const auto& pair : pairs) patternTable[row++] = rowFromForm("BABABABA", pair);
  for (const auto& triple : triples) patternTable[row++] = rowFromForm("ABACABAC", triple);
  for (const auto& triple : triples) patternTable[row++] = rowFromForm("ABCDABCD", triple);
  for (const auto& triple : triples) patternTable[row++] = rowFromForm("ABABACAC", triple);
  for (const auto& triple : triples) patternTable[row++] = rowFromForm("ABAAACAA", triple);

  // 124-127: chance, one draw per step in row order.
  random.seed(seed);
  for (; row < patternTable.size(); ++row) {
    for (double& step : patternTable[row]) step = kLetters[random.next() % 4];
  }
}

void MorphPattern::request(std::uint32_t what) {
  // Two setters on different threads must not overwrite each other's request: an atomic OR.
  requests.fetch_or(what, std::memory_order_relaxed);
}

void MorphPattern::takeRequests() {
  const std::uint32_t pending = requests.exchange(0u, std::memory_order_relaxed);
  if ((pending & kRestart) != 0u) {
    walk = Walk{};
    return;
  }
  if ((pending & kForward) != 0u) walk.forward = true;
  if ((pending & kToFirstStep) != 0u) walk.currentStep = 0;
}

void MorphPattern::restartIfRetriggering() {
  if (retriggerValue.get() > 0.5) request(kRestart);
}

void MorphPattern::recountSteps() {
  std::int32_t count = 0;
  // NaN is not playable and ends the walk like any value below the threshold.
  while (count < kStepCount && steps[count].get() >= kPlayableStep) ++count;
  stepCount.set(count);
}

std::int32_t MorphPattern::patternOf(double x) { return tableEntry(x * 127.0, kPatternCount); }

void MorphPattern::setPattern(double x) {
  const auto& row = patternTable[patternOf(x)];
  for (std::int32_t k = 0; k < kStepCount; ++k) steps[k].set(row[k]);
  recountSteps();
  request(kToFirstStep);
  patternValue.set(x);
}

void MorphPattern::setStep(std::int32_t k, double x) {
  if (k < 0 || k >= kStepCount) return;
  steps[k].set(x);
  recountSteps();
  request(kToFirstStep);
}

void MorphPattern::setSpeed(double x) {
  request(kToFirstStep);
  speed.set(x);
  restartIfRetriggering();
}

void MorphPattern::setSync(double x) {
  request(kToFirstStep);
  sync.set(x);
  restartIfRetriggering();
}

void MorphPattern::setPingPong(double x) {
  if (x == pingPong.get()) return;
  request(kForward | kToFirstStep);
  pingPong.set(x);
  restartIfRetriggering();
}

void MorphPattern::setRetrigger(double x) {
  retriggerValue.set(x);
  if (x > 0.5) request(kRestart);
}

namespace {
// A repeated unusable value is no change either.
bool sameValue(double a, double b) { return a == b || (a != a && b != b); }
}  // namespace

void MorphPattern::setTempo(double bpm) {
  if (sameValue(bpm, tempo.get())) return;
  tempo.set(bpm);
  restartIfRetriggering();
}

void MorphPattern::setSampleRate(double rate) {
  if (sameValue(rate, sampleRate.get())) return;
  sampleRate.set(rate);
  restartIfRetriggering();
}

void MorphPattern::retrigger() { restartIfRetriggering(); }

double MorphPattern::getStep(std::int32_t k) const {
  return k >= 0 && k < kStepCount ? steps[k].get() : 0.0;
}

void MorphPattern::getDivisionLabel(double x, char* text) const {
  copyDivisionLabel(kDivisions[tableEntry(x * 8.0, kDivisionCount)], text);
}

double MorphPattern::getPatternStep(std::int32_t p, std::int32_t k) const {
  const auto& row = patternTable[p < 0 ? 0 : (p < kPatternCount ? p : kPatternCount - 1)];
  return row[k < 0 ? 0 : (k < kStepCount ? k : kStepCount - 1)];
}

}  // namespace ombrexa
