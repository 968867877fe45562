// ombrexa-measure, run as a program: what it does to a plug-in (against the probe instrument,
// which logs every call), whether its output is well formed with the real instrument, and that
// every failure is one line and exit 1. Nothing here depends on how fast anything is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/random.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

using ombrexa::testing::RunResult;

RunResult runMeasure(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  return ombrexa::testing::runProgram(MEASURE_TOOL, std::move(args), extraEnv);
}

// The output's figures: "name value" lines by name, lines with more fields ("repeat 1 ...",
// "further 1 ...") as rows of name/value pairs after their first two fields. Any other line,
// and any value that is not a finite number, is a fault of the output.
struct Figures {
  std::map<std::string, double> single;
  std::map<std::string, std::vector<std::map<std::string, double>>> rows;
  std::vector<std::string> comments;
  std::vector<std::string> faults;
};

bool parseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(value);
}

Figures parseFigures(const std::string& out) {
  Figures figures;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("#")) {
      figures.comments.push_back(line);
      continue;
    }
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    double value = 0.0;
    if (words.size() == 2 && parseNumber(words[1], value) && !figures.single.contains(words[0])) {
      figures.single[words[0]] = value;
      continue;
    }
    if (words.size() >= 4 && words.size() % 2 == 0 && parseNumber(words[1], value)) {
      std::map<std::string, double> row;
      bool good = true;
      for (std::size_t i = 2; i < words.size(); i += 2)
        good = good && parseNumber(words[i + 1], row[words[i]]);
      if (good) {
        figures.rows[words[0]].push_back(row);
        continue;
      }
    }
    figures.faults.push_back(line);
  }
  return figures;
}

bool hasComment(const Figures& figures, const std::string& text) {
  for (const std::string& line : figures.comments) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> logLines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

fs::path probeLogPath(const std::string& name) {
  const fs::path path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove(path);
  return path;
}

// ---------------------------------------------------------------------------------------------
// What the tool does to a plug-in

TEST(MeasureProbe, RenderReadiesSetsThenPlaysHeldNotesInBlocksOf512) {
  const fs::path log = probeLogPath("measure-probe-render");
  // 0.02 s at 44.1 kHz is 882 frames: two blocks of 512.
  RunResult run = runMeasure({"render", RENDER_PROBE, "--notes", "3", "--seconds", "0.02",
                              "--warmup", "0", "--repeats", "1", "--param", "1=0.25,2=1"},
                             {"PROBE_LOG=" + log.string()});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = logLines(log);
  fs::remove(log);

  const std::vector<std::string> expectedStart = {
      "entry version=2400 clock=-",
      "dispatch 0 0 0 0",  // effOpen
  };
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], expectedStart[0]);
  EXPECT_EQ(lines[1], expectedStart[1]);
  // After effOpen's own callback line: rate, block size, mains on, start process.
  std::vector<std::string> dispatches = linesStartingWith(lines, "dispatch");
  ASSERT_GE(dispatches.size(), 5u);
  EXPECT_EQ(dispatches[1], "dispatch 10 0 0 44100");
  EXPECT_EQ(dispatches[2], "dispatch 11 0 512 0");
  EXPECT_EQ(dispatches[3], "dispatch 12 0 1 0");
  EXPECT_EQ(dispatches[4], "dispatch 71 0 0 0");

  // Parameters, then the notes in one event list, then the blocks, in that order.
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    if (line.starts_with("param") || line.starts_with("events") || line.starts_with("process")) {
      order.push_back(line);
    }
  }
  const std::vector<std::string> expected = {
      "param 1 0.25",
      "param 2 1",
      "events 3 0:90:48:100:32 0:90:51:100:32 0:90:54:100:32",
      "process 512 level=2 rate=44100 block=512 pos=0 srate=44100 tempo=120 ppq=0 flags=9730",
      "process 512 level=2 rate=44100 block=512 pos=512 srate=44100 tempo=120 "
      "ppq=0.023219954648526078 flags=9730",
  };
  EXPECT_EQ(order, expected);

  // The probe's louder channel ramps 0.002 per frame: its loudest sample in 1024 frames is at
  // frame 999.
  Figures figures = parseFigures(run.out);
  EXPECT_TRUE(figures.faults.empty()) << run.out;
  EXPECT_NEAR(figures.single["peak"], 1.998, 1e-6);
  EXPECT_EQ(figures.single["nonfinite"], 0.0);
  EXPECT_EQ(figures.rows["repeat"].size(), 1u);
}

// The drawn sweeps: each patch a fresh instance at the chosen rate, every parameter set in index
// order before the notes; the randomizer's draws continue from patch to patch as its generator
// runs, the uniform ones lie in 0 .. 1.
TEST(MeasureProbe, DrawnSweepsSetEveryParameterOfEachPatchInAFreshInstanceAtTheRate) {
  struct Case {
    const char* draw;
    int seed;
  };
  for (const Case& c : {Case{"randomizer", 7}, Case{"uniform", 3}}) {
    SCOPED_TRACE(c.draw);
    const fs::path log = probeLogPath("measure-probe-sweep");
    RunResult run =
        runMeasure({"sweep", RENDER_PROBE, "--draw", c.draw, "--seed", std::to_string(c.seed),
                    "--patches", "2", "--rate", "48000", "--notes", "1", "--seconds", "0.01",
                    "--warmup", "0", "--repeats", "1"},
                   {"PROBE_LOG=" + log.string()});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = logLines(log);
    fs::remove(log);

    EXPECT_EQ(linesStartingWith(lines, "entry").size(), 2u);
    EXPECT_EQ(linesStartingWith(lines, "dispatch 10 0 0 48000").size(), 2u);
    for (const std::string& line : linesStartingWith(lines, "process")) {
      EXPECT_NE(line.find(" rate=48000 "), std::string::npos) << line;
      EXPECT_NE(line.find(" srate=48000 "), std::string::npos) << line;
    }
    const std::vector<std::string> params = linesStartingWith(lines, "param");
    ASSERT_EQ(params.size(), 6u);  // the probe's three parameters, twice
    ombrexa::Random randomizer(static_cast<std::uint32_t>(c.seed));
    for (std::size_t k = 0; k < params.size(); ++k) {
      std::istringstream fields(params[k]);
      std::string word;
      int index = -1;
      double value = -1.0;
      fields >> word >> index >> value;
      EXPECT_EQ(index, static_cast<int>(k % 3)) << params[k];
      if (std::string(c.draw) == "randomizer") {
        const auto drawn = static_cast<float>(static_cast<double>(randomizer.next()) / 32768.0);
        EXPECT_FLOAT_EQ(static_cast<float>(value), drawn) << params[k];
      } else {
        EXPECT_GE(value, 0.0) << params[k];
        EXPECT_LT(value, 1.0) << params[k];
      }
    }
    EXPECT_NE(run.out.find("sweep_p90_ns_per_voice_sample "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("# 2 patches drawn"), std::string::npos) << run.out;
  }
}

// --first K plays program or patch K on and nothing before it: programs before K get no
// instance, and drawn patches before K are drawn as a whole sweep draws them (the randomizer's
// generator runs through them), so that patch K gets the same values.
TEST(MeasureProbe, SweepFromTheFirstPlaysOnlyThatProgramOrPatchOn) {
  const auto sweepLog = [](const std::vector<std::string>& extra, std::string& out) {
    const fs::path log = probeLogPath("measure-probe-first");
    std::vector<std::string> args = {"sweep", RENDER_PROBE, "--notes", "1",         "--seconds",
                                     "0.01",  "--warmup",   "0",       "--repeats", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult run = runMeasure(args, {"PROBE_LOG=" + log.string()});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    out = run.out;
    std::vector<std::string> lines = logLines(log);
    fs::remove(log);
    return lines;
  };
  std::string out;
  const std::vector<std::string> programs = sweepLog({"--programs", "3", "--first", "2"}, out);
  EXPECT_EQ(linesStartingWith(programs, "entry").size(), 1u);
  EXPECT_EQ(linesStartingWith(programs, "dispatch 2 ").size(), 1u);
  EXPECT_EQ(linesStartingWith(programs, "dispatch 2 0 2 ").size(), 1u);
  EXPECT_NE(out.find("program 2 "), std::string::npos) << out;
  EXPECT_EQ(out.find("program 1 "), std::string::npos) << out;

  const std::vector<std::string> whole =
      sweepLog({"--draw", "randomizer", "--seed", "7", "--patches", "2"}, out);
  const std::vector<std::string> second =
      sweepLog({"--draw", "randomizer", "--seed", "7", "--patches", "2", "--first", "1"}, out);
  EXPECT_NE(out.find("program 1 "), std::string::npos) << out;
  EXPECT_EQ(out.find("program 0 "), std::string::npos) << out;
  // The probe's three parameters per patch: the last three values set are patch 1's.
  const std::vector<std::string> wholeParams = linesStartingWith(whole, "param");
  const std::vector<std::string> secondParams = linesStartingWith(second, "param");
  ASSERT_EQ(wholeParams.size(), 6u);
  ASSERT_GE(secondParams.size(), 3u);
  EXPECT_TRUE(std::equal(wholeParams.end() - 3, wholeParams.end(), secondParams.end() - 3));
  // Only patch 1 is played.
  EXPECT_LT(linesStartingWith(second, "process").size(),
            linesStartingWith(whole, "process").size());
}

TEST(MeasureProbe, InstancesOpensTheFirstAndEachFurtherOneFromTheEntryPointAndClosesThemAll) {
  const fs::path log = probeLogPath("measure-probe-instances");
  RunResult run =
      runMeasure({"instances", RENDER_PROBE, "--count", "2"}, {"PROBE_LOG=" + log.string()});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = logLines(log);
  fs::remove(log);
  EXPECT_EQ(linesStartingWith(lines, "entry").size(), 3u);
  EXPECT_EQ(linesStartingWith(lines, "dispatch 0 ").size(), 3u);       // effOpen
  EXPECT_EQ(linesStartingWith(lines, "dispatch 12 0 1 ").size(), 3u);  // mains on
  EXPECT_EQ(linesStartingWith(lines, "dispatch 12 0 0 ").size(), 3u);  // mains off
  EXPECT_EQ(linesStartingWith(lines, "dispatch 1 ").size(), 3u);       // effClose
  EXPECT_TRUE(linesStartingWith(lines, "process").empty());
}

// ---------------------------------------------------------------------------------------------
// The real instrument: well-formed, plausible figures

#ifdef OMBREXA_PLUGIN

TEST(MeasureInstrument, InstancesPrintsTimesAndMemoryForTheFirstAndEachFurtherInstance) {
  RunResult run = runMeasure({"instances", OMBREXA_PLUGIN, "--count", "2"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  Figures figures = parseFigures(run.out);
  EXPECT_TRUE(figures.faults.empty()) << run.out;
  for (const char* name : {"load_ms", "first_ready_ms", "first_with_load_rss_mib",
                           "process_rss_mib", "further_ready_ms_median", "further_ready_ms_max"}) {
    ASSERT_TRUE(figures.single.contains(name)) << name << "\n" << run.out;
    EXPECT_GT(figures.single[name], 0.0) << name;
  }
  // Growth can be zero where pages were already resident, never negative for the first one.
  for (const char* name : {"load_rss_mib", "first_rss_mib", "further_rss_mib_median"}) {
    ASSERT_TRUE(figures.single.contains(name)) << name;
    EXPECT_GE(figures.single[name], 0.0) << name;
  }
  EXPECT_GE(figures.single["process_rss_all_mib"], figures.single["process_rss_mib"]);
  EXPECT_GE(figures.single["further_ready_ms_max"], figures.single["further_ready_ms_median"]);
  ASSERT_EQ(figures.rows["further"].size(), 2u);
  for (auto& row : figures.rows["further"]) {
    EXPECT_GT(row["ready_ms"], 0.0);
    EXPECT_TRUE(row.contains("rss_mib"));
  }
  EXPECT_TRUE(hasComment(figures, "\"Ombrexa I")) << run.out;
}

TEST(MeasureInstrument, RenderPrintsCpuPerSampleAndPerVoiceOfEachRepeatAndTheirMedian) {
  RunResult run = runMeasure({"render", OMBREXA_PLUGIN, "--seconds", "0.2", "--warmup", "0.05",
                              "--repeats", "3", "--param", "36=0.5", "--param", "84=0.5"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  Figures figures = parseFigures(run.out);
  EXPECT_TRUE(figures.faults.empty()) << run.out;
  ASSERT_EQ(figures.rows["repeat"].size(), 3u) << run.out;
  for (auto& row : figures.rows["repeat"]) {
    EXPECT_GT(row["ns_per_sample"], 0.0);
    EXPECT_GT(row["realtime"], 0.0);
    EXPECT_GT(row["peak"], 0.0);  // eight held notes sound in every repeat
  }
  const double perSample = figures.single["ns_per_sample"];
  EXPECT_GT(perSample, 0.0);
  // Per voice is the per-sample figure shared by the eight default notes (printed to 0.001).
  EXPECT_NEAR(figures.single["ns_per_voice_sample"] * 8.0, perSample, 0.01);
  EXPECT_GT(figures.single["realtime"], 0.0);
  EXPECT_GT(figures.single["peak"], 0.0);
  EXPECT_EQ(figures.single["nonfinite"], 0.0);
  EXPECT_TRUE(hasComment(figures, "# param 36 \"FF1 Cut\" = 0.5")) << run.out;
  EXPECT_TRUE(hasComment(figures, "# program \"init\"")) << run.out;
}

TEST(MeasureInstrument, IdleRendersTheGivenBlocksWithNoNotes) {
  RunResult run = runMeasure({"idle", OMBREXA_PLUGIN, "--blocks", "4", "--warmup-blocks", "1"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.status, 0) << run.err;
  Figures figures = parseFigures(run.out);
  EXPECT_TRUE(figures.faults.empty()) << run.out;
  EXPECT_EQ(figures.single["idle_frames"], 2048.0);
  EXPECT_EQ(figures.single["running_on_valgrind"], 0.0);
  EXPECT_TRUE(figures.single.contains("callgrind_markers"));
  EXPECT_EQ(figures.single["nonfinite"], 0.0);
  EXPECT_TRUE(figures.single.contains("peak"));
}

#endif  // OMBREXA_PLUGIN

// ---------------------------------------------------------------------------------------------
// Failures: one line on standard error and exit 1

struct FailureCase {
  const char* what;
  std::vector<std::string> args;
  const char* reason;  // part of the one line
};

TEST(MeasureFailures, EachIsOneLineAndExitOne) {
  const std::string missing = (fs::temp_directory_path() / "no-such-plugin.so").string();
  const std::vector<FailureCase> cases = {
      {"missing file", {"render", missing}, "No such file"},
      {"a folder", {"idle", fs::temp_directory_path().string()}, "not a regular file"},
      {"no entry point", {"instances", RENDER_NO_ENTRY}, "neither VSTPluginMain nor main"},
      {"null effect", {"render", RENDER_NULL_EFFECT}, "no effect (null)"},
      {"bad magic", {"instances", RENDER_BAD_MAGIC}, "magic"},
      {"unknown mode", {"play", RENDER_PROBE}, "unknown mode"},
      {"no plug-in", {"render"}, "wants a mode and a plug-in"},
      {"unknown option", {"render", RENDER_PROBE, "--speed", "2"}, "unknown option"},
      {"option without value", {"render", RENDER_PROBE, "--notes"}, "wants a value"},
      {"too many notes", {"render", RENDER_PROBE, "--notes", "28"}, "--notes"},
      {"no seconds", {"render", RENDER_PROBE, "--seconds", "0"}, "--seconds"},
      {"not a number", {"render", RENDER_PROBE, "--seconds", "nan"}, "--seconds"},
      {"parameter value", {"render", RENDER_PROBE, "--param", "1=1.5"}, "value"},
      {"parameter form", {"render", RENDER_PROBE, "--param", "1"}, "INDEX=VALUE"},
      {"parameter index", {"render", RENDER_PROBE, "--param", "3=0.5"}, "out of range"},
      {"program", {"idle", RENDER_PROBE, "--program", "4"}, "out of range"},
      {"first beyond the sweep",
       {"sweep", RENDER_PROBE, "--programs", "2", "--first", "2"},
       "leaves nothing"},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.what);
    RunResult run = runMeasure(failure.args);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("ombrexa-measure: ")) << run.err;
    EXPECT_NE(run.err.find(failure.reason), std::string::npos) << run.err;
  }
}

}  // namespace
