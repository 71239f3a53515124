/*
 * Drives the runner's step walk with fake steps that record their starts and stops, then checks
 * the order of the real step table. A walk is built over a table, starts one phase at a time and
 * stops what it started, last first. The fake steps write to one shared string, and their starts
 * also go to the debug console, so tests can compare either the calls alone or the calls mixed
 * with the printed lines. The real table is only read and none of its steps is run.
 */
#include "runner/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "script/console.h"
#include "script/errors.h"

namespace {

// The fake steps are plain functions with no object to write to, so they share this record; it has
// to be cleared before a walk whose text is compared.
std::string g_said;

// The name and the outcome are template parameters, so each combination is a function of its own
// whose address can stand in a constexpr table.
template <char Name, bool Ok = true>
bool Start() {
  const std::string said = std::string("start ") + Name + "\n";
  g_said += said;
  Log(said.c_str());
  return Ok;
}
template <char Name>
void Stop() {
  g_said += std::string("stop ") + Name + "\n";
}

// Two base steps (one with nothing to stop), then three start-up steps of
// which the middle one fails.
constexpr RunnerStep kSteps[] = {
    {"a", RunnerPhase::kBase, nullptr, Start<'A'>, Stop<'A'>},
    {"b", RunnerPhase::kBase, nullptr, Start<'B'>, nullptr},
    {"c", RunnerPhase::kStartUp, "line C\n", Start<'C'>, Stop<'C'>},
    {"d", RunnerPhase::kStartUp, "line D\n", Start<'D', false>, Stop<'D'>},
    {"e", RunnerPhase::kStartUp, "line E\n", Start<'E'>, Stop<'E'>},
};

class StepWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    g_said.clear();
    testing::internal::CaptureStdout();
  }
  // Ends the capture even when a test never asked for the output; GoogleTest allows one stdout
  // capture at a time, so the next SetUp would fail otherwise.
  void TearDown() override { Printed(); }
  // What the steps wrote to the debug console so far (once).
  std::string Printed() {
    if (taken_) return {};
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }
  bool taken_ = false;
};

TEST_F(StepWalk, StopsOnlyTheStartedStepsLastFirstAndEachOnce) {
  struct Case {
    bool startUp;
    // Expected result of the start-up phase, read only when startUp is true.
    bool started;
    const char* said;
  } cases[] = {
      // Base services only: the start-up never ran.
      {false, true, "start A\nstart B\nstop A\n"},
      // The failing step counts as started and is stopped; the one after it
      // never starts.
      {true, false, "start A\nstart B\nstart C\nstart D\nstop D\nstop C\nstop A\n"},
  };
  for (const Case& c : cases) {
    g_said.clear();
    RunnerSteps steps(kSteps);
    EXPECT_TRUE(steps.Start(RunnerPhase::kBase));
    if (c.startUp) {
      EXPECT_EQ(steps.Start(RunnerPhase::kStartUp), c.started);
    }
    steps.Stop();
    EXPECT_EQ(steps.Started(), 0u);
    // A second stop must add nothing: the text is compared after both, so a step stopped twice
    // would show up in it.
    steps.Stop();
    EXPECT_EQ(g_said, c.said) << "start-up " << c.startUp;
  }
}

TEST_F(StepWalk, EachLineIsWrittenJustBeforeItsStep) {
  RunnerSteps steps(kSteps);
  steps.Start(RunnerPhase::kBase);
  steps.Start(RunnerPhase::kStartUp);
  // Steps a and b have no line. The line of d appears although d fails, and that of e does not,
  // because the walk ends at d.
  EXPECT_EQ(Printed(), "start A\nstart B\nline C\nstart C\nline D\nstart D\n");
  steps.Stop();
}

TEST_F(StepWalk, StartingAPhaseAgainStartsNothing) {
  RunnerSteps steps(kSteps);
  steps.Start(RunnerPhase::kBase);
  steps.Start(RunnerPhase::kBase);
  EXPECT_EQ(steps.Started(), 2u);
  EXPECT_EQ(g_said, "start A\nstart B\n");
  steps.Stop();
}

// A step that ends the process half way: the fatal exit's shutdown stops it
// and everything before it, through the same walk.
RunnerSteps* g_fatalSteps = nullptr;
bool StartThenFail() {
  g_said += "start F\n";
  // Expected to end the process here through the shutdown handler; the return below gives the
  // function the type a step needs.
  Error_FatalExit();
  return true;
}
constexpr RunnerStep kFatalSteps[] = {
    {"a", RunnerPhase::kBase, nullptr, Start<'A'>, Stop<'A'>},
    {"f", RunnerPhase::kStartUp, nullptr, StartThenFail, Stop<'F'>},
    {"e", RunnerPhase::kStartUp, nullptr, Start<'E'>, Stop<'E'>},
};

// The statement runs in a child process, whose memory the parent cannot see, so the handler writes
// the record to stderr, where it is matched. The step e is missing from the text because the walk
// never got past f.
TEST(StepWalkDeathTest, AFatalErrorInsideAStepStopsTheStartedStepsInReverse) {
  EXPECT_EXIT(
      {
        g_said.clear();
        RunnerSteps steps(kFatalSteps);
        g_fatalSteps = &steps;
        Error_SetFatalShutdown([] {
          // The handler captures nothing, so it reaches the walk through the global pointer.
          g_fatalSteps->Stop();
          std::fputs(g_said.c_str(), stderr);
        });
        steps.Start(RunnerPhase::kBase);
        steps.Start(RunnerPhase::kStartUp);
      },
      testing::ExitedWithCode(255), "^start A\nstart F\nstop F\nstop A\n$");
}

TEST(RunnerStepTable, BaseStepsComeFirstAndTheStartUpLinesKeepTheirOrder) {
  std::span<const RunnerStep> table = Runner_StepTable();
  std::set<std::string> names;
  std::vector<std::string> lines;
  bool startUp = false;
  for (const RunnerStep& s : table) {
    EXPECT_TRUE(names.insert(s.name).second) << "two steps named " << s.name;
    EXPECT_NE(s.start, nullptr) << s.name;
    // Once set, this stays set, so a base step placed after any start-up step fails the next
    // check.
    if (s.phase == RunnerPhase::kStartUp) startUp = true;
    EXPECT_EQ(s.phase, startUp ? RunnerPhase::kStartUp : RunnerPhase::kBase) << s.name << " after the start-up began";
    if (s.line) lines.push_back(s.line);
  }
  const std::vector<std::string> expected = {
      "Get Resolution\n",       "Create Window\n",     "Init Graphics\n",     "IO Init\n",
      "Process Messages\n",     "Start Frame\n",       "Part Create Textures\n", "Debug Init Remote Interface\n",
      "VM Init\n",              "Create Score Form\n", "Create Load Form\n",  "Create Error Form\n",
      "Do The Work\n"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
