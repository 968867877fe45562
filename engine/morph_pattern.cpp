#include "engine/morph_pattern.h"

#include <cstring>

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
    : tableSize(bank.tableSize()),
      divisionTable{{{64.0, "16/1"},
                     {32.0, "8/1"},
                     {16.0, "4/1"},
                     {8.0, "2/1"},
                     {4.0, "1/1"},
                     {2.0, "1/2"},
                     {1.0, "1/4"},
                     {0.5, "1/8"},
                     {0.25, "1/16"}}},
      patternTable{},
      waveBank(&bank) {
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

double MorphPattern::sample(double phase) {
  carryOutRequests();
  phase = foldPhase(phase);
  const std::int32_t count = stepCount.get();

  if (count <= 0) {
    sampleCounter = saturatingIncrement(sampleCounter);
    return 0.0;
  }
  if (count == 1) {
    const double value = waveBank->lookup(steps[0].get(), phase, kChoiceCount, false);
    sampleCounter = saturatingIncrement(sampleCounter);
    return value;
  }
  // Only a step change from another thread racing this sample can leave the walk beyond the
  // pattern's end; the setter's own return to step 1 follows with the next sample.
  if (currentStep > count - 1) currentStep = count - 1;

  double fraction = 0.0;
  bool counting = true;
  if (sync.get() < 0.5) {
    // Free running: a step lasts about tableSize / (250 * speed) samples. A speed outside 0..1
    // plays as the nearest end.
    double rate = speed.get();
    if (!(rate >= 0.0)) rate = 0.0;
    if (rate > 1.0) rate = 1.0;
    const std::int32_t position = stepPosition;
    const std::int64_t advanced = std::int64_t{position} + 1;
    const double r = rate * kRateScale;
    fraction = static_cast<double>(position) * r / tableSize;
    if (static_cast<double>(advanced) * r >= tableSize) {
      stepPosition = static_cast<std::int32_t>(advanced - truncToInt32((1.0 / r) * tableSize));
      fraction = static_cast<double>(stepPosition) * r / tableSize;
      advanceStep(count);
    } else {
      stepPosition = advanced <= INT32_MAX ? static_cast<std::int32_t>(advanced) : INT32_MAX;
    }
    // A step position left far beyond the step length (the walk stood at speed 0, or crept at
    // a tiny speed, with retrigger off, and the speed was then raised) would extrapolate the
    // crossfade to thousands of times full level for seconds. The weight stops at the next
    // step's waveform instead while the position comes down; in a normal walk it never
    // exceeds 1, so nothing else changes.
    if (fraction > 1.0) fraction = 1.0;
  } else {
    const double bpm = tempo.get();
    const double rate = sampleRate.get();
    if (isPositiveFinite(bpm) && isPositiveFinite(rate)) {
      const double beats = static_cast<double>(sampleCounter) * bpm / (rate * 60.0);
      const double division = divisionTable[tableEntry(speed.get() * 8.0, kDivisionCount)].beats;
      const std::int32_t hundredths = truncToInt32(beats * 100.0) % truncToInt32(division * 100.0);
      stepPosition = truncToInt32(static_cast<double>(hundredths) * tableSize / (division * 100.0));
      fraction = static_cast<double>(stepPosition % tableSize) / tableSize;
      const std::int32_t length = truncToInt32(division * 60.0 * rate / bpm);
      if (sampleCounter >= length) {
        sampleCounter -= length;
        advanceStep(count);
      }
    } else {
      // Without a usable tempo or rate there is no division to count: hold the step, its
      // waveform alone, and the counter until both are usable again.
      counting = false;
    }
  }

  if (pingPong.get() >= 0.5) {
    if (forward) {
      nextStep = currentStep + 1;
      if (nextStep == count) nextStep = currentStep - 1;
    } else {
      nextStep = currentStep == 0 ? 1 : currentStep - 1;
    }
  } else {
    nextStep = currentStep + 1;
    if (nextStep == count) nextStep = 0;
  }

  const double a = waveBank->lookup(steps[currentStep].get(), phase, kChoiceCount, false);
  const double b = waveBank->lookup(steps[nextStep].get(), phase, kChoiceCount, false);
  const double result = a * (1.0 - fraction) + b * fraction;
  if (counting) sampleCounter = saturatingIncrement(sampleCounter);
  return result;
}

void MorphPattern::advanceStep(std::int32_t count) {
  if (forward) {
    ++currentStep;
    if (pingPong.get() >= 0.5) {
      // The last step is entered already walking back, so each end plays once per turn.
      if (currentStep >= count - 1) {
        forward = false;
        currentStep = count - 1;
      }
    } else if (currentStep > count - 1) {
      currentStep = 0;
    }
  } else {
    --currentStep;
    if (currentStep <= 0) {
      forward = true;
      currentStep = 0;
    }
  }
}

void MorphPattern::request(std::uint32_t what) {
  // Two setters on different threads must not overwrite each other's request: an atomic OR.
  requests.fetch_or(what, std::memory_order_relaxed);
}

void MorphPattern::carryOutRequests() {
  // One plain load per sample when nothing is asked for.
  if (requests.load(std::memory_order_relaxed) == 0u) return;
  const std::uint32_t pending = requests.exchange(0u, std::memory_order_relaxed);
  if ((pending & kRestart) != 0u) {
    forward = true;
    currentStep = 0;
    nextStep = 0;
    sampleCounter = 0;
    stepPosition = 0;
    return;
  }
  if ((pending & kForward) != 0u) forward = true;
  if ((pending & kToFirstStep) != 0u) currentStep = 0;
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

void MorphPattern::setPattern(double x) {
  const auto& row = patternTable[tableEntry(x * 127.0, kPatternCount)];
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
  if (text == nullptr) return;
  const Division& division = divisionTable[tableEntry(x * 8.0, kDivisionCount)];
  std::memcpy(text, division.label, std::strlen(division.label) + 1);
}

double MorphPattern::getPatternStep(std::int32_t p, std::int32_t k) const {
  const auto& row = patternTable[p < 0 ? 0 : (p < kPatternCount ? p : kPatternCount - 1)];
  return row[k < 0 ? 0 : (k < kStepCount ? k : kStepCount - 1)];
}

}  // namespace ombrexa
