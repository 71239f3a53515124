/*
 * Checks what an error report prints, remembers and asks of the game, by severity and by the state
 * of a few globals. The fixture installs hooks that append their names to g_calls, captures both
 * output streams around a report, and resets the shared error state before and after each test.
 * Once a report has set the aborting state, later ones are silenced, so tests that report more
 * than once depend on their order. The last tests run without a world, or in child processes where
 * the fatal exit can really end the process.
 */
#include "script/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "script/code_run.h"
#include "script/console.h"
#include "script/variables.h"

namespace {

// The four kinds of line break in the input, \n, \r\n, \n\r and a lone \r, each come out as one
// \r\n. The tab after "a" becomes seven spaces, which puts "b" in column 8 counted from 0. A blank
// start and a rule of 43 underscores go in front.
TEST(ErrorDialog, TextLayout) {
  EXPECT_EQ(Error_DialogText("a\tb\nc\r\nd\n\re\rf"),
            "\r\n" + std::string(43, '_') + "\r\na       b\r\nc\r\nd\r\ne\r\nf");
}

// Every hook the world can install, recording the calls in order.
std::vector<std::string> g_calls;
// Read by the abortOnEveryError hook when it is called, so a test can change it after the hooks
// are installed.
bool g_abortAll = false;

// abortOnEveryError leaves no entry in g_calls, so the expected call lists do not mention it. The
// other hooks add their own name.
ErrorHooks RecordingHooks() {
  ErrorHooks h;
  h.runningEvent = [] {
    g_calls.push_back("runningEvent");
    return ErrorPlace{4, "of Test Event\nfor object thing"};
  };
  h.abortOnEveryError = [] { return g_abortAll; };
  h.endGame = [] { g_calls.push_back("endGame"); };
  h.leaveFullScreen = [] { g_calls.push_back("leaveFullScreen"); };
  h.refreshDebugWindow = [] { g_calls.push_back("refreshDebugWindow"); };
  h.clearInput = [] { g_calls.push_back("clearInput"); };
  return h;
}

// Leaves a trace in both places a test looks: g_calls for its order among the hooks, the output
// console for its text.
void Details() {
  g_calls.push_back("details");
  g_OutputConsole->Output("details\n");
}

class ErrorReports : public ::testing::Test {
 protected:
  // Fatal errors are made to return and dialogs are turned off, so a report of any severity comes
  // back to the test.
  void SetUp() override {
    Error_ResetForTests();
    Error_SetFatalEndsProcess(false);
    Error_SetHooks(RecordingHooks());
    g_ShowErrors = false;
    g_abortAll = false;
    g_calls.clear();
  }
  // These settings are process-wide. Without restoring them, later tests in the same program would
  // run with recording hooks, no dialogs or a forced dialog answer.
  void TearDown() override {
    Error_ResetForTests();
    Error_SetFatalEndsProcess(true);
    Error_SetHooks({});
    g_ShowErrors = true;
    g_DebugEvaluating = false;
    unsetenv("TARNWICKE_ERROR_ANSWER");
  }
  struct Output {
    std::string out, err;
  };
  // Runs one report with both streams captured. Google Test allows one capture per stream at a
  // time, so a test must not hold its own capture while calling this.
  Output Report(ErrorSeverity severity, const char* message, void (*details)() = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Error_Report(severity, message, details);
    Output o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }
};

// A warning goes to both streams, calls no hook and is not remembered. An error is logged, calls
// the screen and input hooks and is remembered. Abort and fatal also set the aborting state and
// call endGame, which comes before the details.
TEST_F(ErrorReports, EachSeverityDoesWhatThePolicySays) {
  const std::vector<std::string> shown = {"leaveFullScreen", "refreshDebugWindow", "clearInput", "details"};
  const std::vector<std::string> ended = {"leaveFullScreen", "refreshDebugWindow", "clearInput", "endGame", "details"};
  struct Case {
    ErrorSeverity severity;
    const char* message;
    const char* out;  // stdout carries both consoles
    const char* err;
    const char* last;  // "" when the report is not remembered
    bool aborting;
    std::vector<std::string> calls;
  } cases[] = {
      {ErrorSeverity::kWarning, "w\n", "w\ndetails\n", "w\n", "", false, {"details"}},
      {ErrorSeverity::kError, "e", "ERROR!!! :: e\ndetails\n", "", "e", false, shown},
      {ErrorSeverity::kAbort, "a", "ERROR!!! :: a\ndetails\n", "", "a", true, ended},
      // Fatal errors here return instead of ending the process.
      {ErrorSeverity::kFatal, "f", "ERROR!!! :: f\ndetails\n", "", "f", true, ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Reset by hand for each row: the aborting state left by the kAbort row would otherwise
    // silence the kFatal row.
    SetUp();
    Output o = Report(c.severity, c.message, Details);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(Error_Occurred(), *c.last != 0);
    EXPECT_EQ(Error_LastText(), c.last);
    EXPECT_EQ(Error_Aborting(), c.aborting);
    EXPECT_EQ(g_calls, c.calls);
  }
}

TEST_F(ErrorReports, AbortingSilencesLaterReportsButNotTheirDetails) {
  Report(ErrorSeverity::kAbort, "first");
  // Drops the calls of the first report, so the list below belongs to the second alone.
  g_calls.clear();
  Output o = Report(ErrorSeverity::kError, "second", Details);
  EXPECT_EQ(o.out, "details\n");
  EXPECT_EQ(Error_LastText(), "first");
  EXPECT_EQ(g_calls, std::vector<std::string>{"details"}) << "the game is asked to end once";
}

TEST_F(ErrorReports, OptionsMakeEveryErrorAbort) {
  g_abortAll = true;
  Report(ErrorSeverity::kError, "any");
  EXPECT_TRUE(Error_Aborting());
  EXPECT_EQ(g_calls.back(), "endGame");
}

// With dialogs on, the environment variable supplies the answer. The ignored error has to come
// first: it leaves the state not aborting, so the second report still gets its dialog.
TEST_F(ErrorReports, DialogAnswerDecides) {
  g_ShowErrors = true;
  setenv("TARNWICKE_ERROR_ANSWER", "ignore", 1);
  Output ignored = Report(ErrorSeverity::kError, "ignored");
  EXPECT_NE(ignored.err.find("Code Error...: \n" + std::string(43, '_') + "\nignored\n"), std::string::npos)
      << ignored.err;
  EXPECT_FALSE(Error_Aborting());
  setenv("TARNWICKE_ERROR_ANSWER", "abort", 1);
  Report(ErrorSeverity::kError, "aborted");
  EXPECT_TRUE(Error_Aborting());
}

// In this state a fatal error prints nothing, calls no hook and skips even its details. A plain
// error also prints nothing but is still remembered as the last text.
TEST_F(ErrorReports, WhileTheDebuggerEvaluatesFatalErrorsReportNothing) {
  g_DebugEvaluating = true;
  Error_SetFatalEndsProcess(true);  // returning proves the process is not ended
  Output o = Report(ErrorSeverity::kFatal, "fatal", Details);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(Error_Aborting());
  // Other errors are shown but write no log line.
  o = Report(ErrorSeverity::kError, "plain");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(Error_LastText(), "plain");
}

// The remembered text is the whole composed report. The hook's 4 becomes "action number 4", its
// two lines follow, and the report adds the colon, the blank lines and the two rules of 92 hashes.
// The place is asked for before any other hook runs.
TEST_F(ErrorReports, RuntimeReportTakesItsPlaceFromTheWorld) {
  testing::internal::CaptureStdout();
  Error_ReportRuntime(ErrorSeverity::kAbort, "bad thing");
  testing::internal::GetCapturedStdout();
  const std::string hashes(92, '#');
  EXPECT_EQ(
      Error_LastText(),
      hashes + "\nFATAL ERROR in\naction number 4\nof Test Event\nfor object thing:\n\n\nbad thing\n" + hashes + "\n");
  EXPECT_EQ(g_calls.front(), "runningEvent");
}

TEST_F(ErrorReports, RuntimeReportDumpsTheGlobals) {
  GlobalVar_Init();
  int id = VariableName_FindOrAdd("err_global");
  ScriptValue v = ScriptValue::FromReal(3);
  // Index -1 writes the variable itself; the next test uses 0 to 29 for array elements.
  GlobalVar_List()->Write(id, -1, &v);
  testing::internal::CaptureStdout();
  Error_ReportRuntime(ErrorSeverity::kError, "x");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(std::string(92, '-') + "\nGlobal Variables : \nerr_global(" + std::to_string(id) + ") = 3\n"),
            std::string::npos)
      << out;
  Variable_FreeAll();
}

// A huge value is cut and marked, a short one stays whole, and however many
// variables there are the report stays small.
TEST_F(ErrorReports, RuntimeReportCutsLongValuesAndBoundsTheVariables) {
  GlobalVar_Init();
  // 10 << 20 is 10,485,760 characters, so one value printed whole would break the 8 KiB bound
  // below.
  const std::string huge(10 << 20, 'h');
  ScriptValue text;
  ScriptValue_SetText(&text, huge.c_str());
  GlobalVar_List()->Write(VariableName_FindOrAdd("err_huge"), -1, &text);
  // An array of huge strings is cut as a whole, not per element.
  for (int i = 0; i < 30; ++i) GlobalVar_List()->Write(VariableName_FindOrAdd("err_rows"), i, &text);
  // The variables must keep the text on their own from here on, since the report reads them after
  // this.
  ScriptValue_Free(&text);
  const std::string longName(5000, 'n');
  ScriptValue small = ScriptValue::FromReal(7);
  GlobalVar_List()->Write(VariableName_FindOrAdd(longName), -1, &small);

  testing::internal::CaptureStdout();
  Error_ReportRuntime(ErrorSeverity::kError, "x");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_LT(out.size(), 8 * 1024);
  for (const char* name : {"err_huge(", "err_rows("}) {
    const size_t at = out.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const size_t eol = out.find('\n', at);
    // The 64 bytes beyond the value limit leave room for the name, the id and the cut marker.
    EXPECT_LT(eol - at, kReportedValueBytes + 64) << name;
    EXPECT_EQ(out.compare(eol - std::strlen(kReportCutMarker), std::strlen(kReportCutMarker), kReportCutMarker), 0)
        << name;
  }
  // Names obey the same limit as values: no run of n is longer than kReportedValueBytes, and the
  // marker stands between the cut name and its "(".
  EXPECT_EQ(out.find(std::string(kReportedValueBytes + 1, 'n')), std::string::npos);
  EXPECT_NE(out.find(std::string(kReportedValueBytes, 'n') + kReportCutMarker + "("), std::string::npos);
  EXPECT_NE(out.find(" = 7\n"), std::string::npos) << "a short value stays whole";
  EXPECT_EQ(out.find("not shown"), std::string::npos);

  for (int i = 0; i < 20000; ++i) GlobalVar_List()->Write(VariableName_FindOrAdd("err_many_" + std::to_string(i)), -1, &small);
  testing::internal::CaptureStdout();
  Error_ReportRuntime(ErrorSeverity::kError, "x");
  out = testing::internal::GetCapturedStdout();
  EXPECT_LT(out.size(), kReportedVariablesBytes + 8 * 1024);
  EXPECT_NE(out.find("more variables not shown"), std::string::npos);
  Variable_FreeAll();
}

// Tests and tools run without a world: every report still shows and logs,
// and nothing reaches for a window, input, options or a game to end.
TEST(ErrorReportsWithoutAWorld, HooksDefaultToNothing) {
  Error_SetHooks({});
  Error_ResetForTests();
  g_ShowErrors = false;
  // With no hook installed this has to return quietly.
  Error_LeaveFullScreen();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Error_ReportRuntime(ErrorSeverity::kAbort, "alone");
  Console_Error("warned\n");
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  const std::string hashes(92, '#');
  // The runtime text ends in a newline and the log line adds another, hence the blank line before
  // "warned". Console_Error writes to both streams, so that word is expected in each.
  EXPECT_EQ(out, "ERROR!!! :: " + hashes +
                     "\nFATAL ERROR in\naction number 1\nof <Unknown Event>\nfor object <undefined>:\n\n\nalone\n" +
                     hashes + "\n\nwarned\n");
  EXPECT_EQ(err, "warned\n");
  EXPECT_TRUE(Error_Aborting());
  Code_ReportError(nullptr, 0, "unreported");
  EXPECT_TRUE(Code_HasPendingError());
  // The pending error is global and would otherwise reach later tests.
  Code_ClearPendingError();
  Error_ResetForTests();
  g_ShowErrors = true;
}

int g_shutdowns = 0;
void CountedShutdown() {
  // The number is printed so that a second run would show as "shutdown 2" and miss the pattern.
  std::fprintf(stderr, "shutdown %d\n", ++g_shutdowns);
  // A second fatal error while shutting down must not start it again.
  Error_FatalExit();
}

TEST(FatalExitDeathTest, RunsTheInstalledShutdownOnceThenEndsWith255) {
  // The block runs in a child process, so g_shutdowns stays 0 here. The pattern is anchored at
  // both ends and so covers all of the child's stderr.
  EXPECT_EXIT(
      {
        Error_SetFatalShutdown(CountedShutdown);
        Error_FatalExit();
      },
      testing::ExitedWithCode(255), "^shutdown 1\n$");
  // Nothing installed, or the shutdown already taken by the normal end.
  EXPECT_EXIT(
      {
        Error_SetFatalShutdown(nullptr);
        Error_FatalExit();
      },
      testing::ExitedWithCode(255), "^$");
  // Another thread never runs the main thread's shutdown.
  EXPECT_EXIT(
      {
        Error_SetFatalShutdown(CountedShutdown);
        std::thread([] { Error_FatalExit(); }).join();
      },
      testing::ExitedWithCode(255), "^$");
}

}  // namespace
