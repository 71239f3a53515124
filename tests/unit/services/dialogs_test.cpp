// Dialogs as scripts see them: the built-ins called through the registry,
// answered from a scripted answer file, and the asynchronous ones completed
// as the step's pump completes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/async_requests.h"
#include "draw/text.h"
#include "ds/map.h"
#include "ds/store.h"
#include "files/files.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "services/dialogs.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

namespace {

// ---- The "#" line breaks ------------------------------------------------------------

TEST(HashNewlines, ConvertsInPlaceAndCountsCharacters) {
  // The count is of characters after conversion, not bytes: "\xC3\xA9#\xE2\x82\xAC" takes six
  // bytes but counts 3, and "a\\#b" loses its backslash, so it also counts 3.
  struct Case {
    const char* in;
    const char* out;
    int count;
  };
  const Case cases[] = {
      {"a#b", "a\rb", 3},
      {"a\\#b", "a#b", 3},
      {"#", "\r", 1},
      {"\\\\#", "\\#", 2},  // only the backslash just before the "#" goes
      {"\\", "\\", 1},
      {"", "", 0},
      {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(Support_ConvertHashNewlines(&text), c.count) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
    // Drawn text follows the same rule.
    const std::vector<uint16_t> drawn = Support_ConvertHashNewlines(c.in);
    std::vector<uint16_t> expected;
    // UTF8_DecodeChar moves p past the character it reads, so the loop header needs no step of its
    // own. The cast to 16 bits loses nothing, as the largest character in the table is U+20AC.
    for (const char* p = c.out; *p;) expected.push_back(uint16_t(UTF8_DecodeChar(&p)));
    EXPECT_EQ(drawn, expected) << c.in;
  }
  // The cast picks the in-place overload, since a bare nullptr would also fit the one taking a C
  // string. A null string counts as 0 characters.
  EXPECT_EQ(Support_ConvertHashNewlines(static_cast<std::string*>(nullptr)), 0);
}

TEST(DialogAnswer, CutToTheBufferNeverInsideACharacter) {
  // The longest answer is one byte short of kDialogAnswerBuffer.
  EXPECT_EQ(Dialog_CutAnswer(std::string(9000, 'a')).size(), kDialogAnswerBuffer - 1);
  // The two bytes of "é" would straddle the limit: the whole character goes.
  const std::string split = std::string(kDialogAnswerBuffer - 2, 'a') + "\xC3\xA9";
  EXPECT_EQ(Dialog_CutAnswer(split), std::string(kDialogAnswerBuffer - 2, 'a'));
  // The counterpart at the limit: kDialogAnswerBuffer - 3 letters plus two bytes make exactly
  // kDialogAnswerBuffer - 1, so nothing is cut.
  const std::string fits = std::string(kDialogAnswerBuffer - 3, 'a') + "\xC3\xA9";
  EXPECT_EQ(Dialog_CutAnswer(fits), fits);
}

// ---- The built-ins ------------------------------------------------------------------

class Dialogs : public WorldTest {
 protected:
  // The process id in the file name keeps test processes that run side by side from overwriting
  // each other's answers. No answer file is set here, so a test that never calls Answers gets its
  // dialogs cancelled.
  void SetUp() override {
    WorldTest::SetUp();
    IO_Init();
    InitInteractionFunctions();
    saved_ = g_OutputConsole;
    g_OutputConsole = &console_;
    answers_ = ::testing::TempDir() + "tw-dialog-answers-" + std::to_string(::getpid()) + ".txt";
    Dialog_RewindAnswers();
  }
  // Undoes SetUp roughly in reverse. The variable is cleared before the rewind, so the next test
  // starts with no script, and the paths allowed by file dialogs are dropped. g_OutputConsole must
  // be put back here because it points at a member of this fixture, which dies with the test.
  void TearDown() override {
    unsetenv("TARNWICKE_DIALOG_ANSWERS");
    std::remove(answers_.c_str());
    Dialog_RewindAnswers();
    LoadSave_ForgetAllowedPaths();
    g_OutputConsole = saved_;
    IO_Shutdown();
    WorldTest::TearDown();
  }

  // The answers the next dialogs take, one line each.
  void Answers(const std::vector<std::string>& lines) {
    // Each call replaces the whole script, so a test may call it again in a loop, as LoginMaps
    // does.
    std::ofstream out(answers_, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << "\n";
    // Closing flushes the lines to disk before a dialog can read them. The rewind below then makes
    // reading start at the first line of the new file.
    out.close();
    setenv("TARNWICKE_DIALOG_ANSWERS", answers_.c_str(), 1);
    Dialog_RewindAnswers();
  }

  // The constructors convert implicitly so that a call can mix texts and numbers, as in {"Name?",
  // 2.5}. A literal 0 would fit both the double and the pointer constructor, which is why zeros
  // are written 0.0.
  struct Arg {
    Arg(double r) : real(r), isText(false) {}  // NOLINT: a table of arguments
    Arg(const char* t) : text(t), isText(true) {}  // NOLINT
    double real = 0;
    std::string text;
    bool isText;
  };
  // The built-in's result; the caller frees it.
  static ScriptValue Call(const std::string& name, const std::vector<Arg>& values) {
    // An unknown name fails the test but does not stop it, so the call below is skipped for a
    // negative index and the default result is returned.
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    auto args = std::make_unique<ScriptValue[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].isText)
        ScriptValue_SetText(&args[i], values[i].text.c_str());
      else
        args[i].real = values[i].real;
    }
    ScriptValue result;
    if (index >= 0) FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), args.get());
    // The arguments belong to this helper and are released once the built-in has returned; the
    // result is left for the caller.
    for (size_t i = 0; i < values.size(); ++i) ScriptValue_Free(&args[i]);
    return result;
  }
  static double Real(const std::string& name, const std::vector<Arg>& values) {
    ScriptValue r = Call(name, values);
    const double x = r.Real();
    ScriptValue_Free(&r);
    return x;
  }
  static std::string Text(const std::string& name, const std::vector<Arg>& values) {
    ScriptValue r = Call(name, values);
    // The text is copied out before the value is freed. The marker keeps a result of the wrong
    // type from passing as an empty answer.
    std::string t = r.IsString() ? r.Text() : "(not a string)";
    ScriptValue_Free(&r);
    return t;
  }

  // What the step's pump does with the record: its map, read into pairs.
  struct Result {
    // The numbers start at -1 so that a key missing from the map can be told from one holding 0,
    // which is a real answer for value and status.
    int subtype = 0;
    std::string result, username, password;
    double id = -1, value = -1, status = -1;
    int keys = 0;
  };
  // Delivers a finished request: takes the record off the list, runs its completion to build the
  // map, deletes the record, then reads and destroys the map. AsyncDialog_Poll must have answered
  // the dialog first, or the state check fails. Pointers to the record are dead afterwards.
  static Result Complete(int32_t id) {
    Result out;
    HTTP_REQ_CONTEXT* r = AsyncRequest_Find(id);
    EXPECT_NE(r, nullptr);
    // EXPECT_NE carries on after a failure, and the fatal ASSERT forms cannot be used in a
    // function that returns a value, so null is turned away by hand.
    if (!r) return out;
    EXPECT_EQ(r->state, kAsyncFinished);
    AsyncRequest_Unlink(r);
    int32_t map = -1;
    out.subtype = r->completion(r, nullptr, &map);
    delete r;
    auto* m = DS_GetAs<CDS_HashMap>(eDS_Map, map);
    EXPECT_NE(m, nullptr);
    if (!m) return out;
    out.keys = m->Size();
    // A key that is not in the map leaves the default in place. The lookup key is a script value
    // of its own and is freed after each search.
    auto text = [&](const char* key, std::string* into) {
      ScriptValue k;
      ScriptValue_SetText(&k, key);
      if (const HashPair* p = m->Find(&k)) *into = p->value.Text();
      ScriptValue_Free(&k);
    };
    auto real = [&](const char* key, double* into) {
      ScriptValue k;
      ScriptValue_SetText(&k, key);
      if (const HashPair* p = m->Find(&k)) *into = p->value.Real();
      ScriptValue_Free(&k);
    };
    real("id", &out.id);
    real("value", &out.value);
    real("status", &out.status);
    text("result", &out.result);
    text("username", &out.username);
    text("password", &out.password);
    // Done last, since the lambdas read from the map; by now out holds its own copies.
    DS_MapDestroy(map);
    return out;
  }

  LineConsole console_;
  tagIConsole* saved_ = nullptr;
  std::string answers_;
};

TEST_F(Dialogs, ShowMessageWritesNumbersAndLineBreaks) {
  struct Case {
    Arg arg;
    const char* shown;
  };
  // Here a "#" ends up as "\n", not the "\r" of the conversion test. Whole numbers are shown
  // without decimals and others with two, so 2.5 becomes "2.50".
  const Case cases[] = {{"a#b", "a\nb"}, {"a\\#b", "a#b"}, {3.0, "3"}, {2.5, "2.50"}, {-7.0, "-7"}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Real("show_message", {c.arg}), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Tarnwicke:Rellum: " + std::string(c.shown) + "\n");
  }
}

TEST_F(Dialogs, ShowErrorEndsTheGameFromHalfUp) {
  const struct {
    double abort;
    bool ends;
  } cases[] = {{0.0, false}, {0.49, false}, {0.5, true}, {1.0, true}};
  for (const auto& c : cases) {
    // The abort state outlasts a call, so it is cleared before each case; otherwise one case could
    // decide the next.
    Error_ResetForTests();
    ScriptValue r = Call("show_error", {2.5, c.abort});
    ScriptValue_Free(&r);
    EXPECT_EQ(Error_Aborting(), c.ends) << c.abort;
    EXPECT_NE(Error_LastText().find("2.50"), std::string::npos) << Error_LastText();
  }
  // The last case leaves the game aborting, which must not reach later tests.
  Error_ResetForTests();
}

TEST_F(Dialogs, ModalInputAndQuestionAnswers) {
  // One line is used per dialog, in order: the first "cancel" goes to the second get_integer,
  // which falls back to its default 4.6 and gives 5, and the second to get_string.
  Answers({"ok 12.7", "cancel", "ok hello", "cancel", "yes", "no"});
  ::testing::internal::CaptureStderr();
  EXPECT_DOUBLE_EQ(Real("get_integer", {"How many?", 3.0}), 12.7);  // not rounded
  EXPECT_EQ(Real("get_integer", {"How many?", 4.6}), 5);             // the default, rounded
  EXPECT_EQ(Text("get_string", {"Name?", "x"}), "hello");
  // Unlike get_integer, a cancelled get_string gives an empty string and not its default "x".
  EXPECT_EQ(Text("get_string", {"Name?", "x"}), "");
  EXPECT_EQ(Real("show_question", {"Sure?"}), 1);
  EXPECT_EQ(Real("show_question", {"Sure?"}), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("input dialog: Tarnwicke:Rellum: How many?"), std::string::npos) << err;
  // The exact match also shows that the four input dialogs write no such line to the console; only
  // the two questions do.
  EXPECT_EQ(console_.text, "Finished dialog - IDOK\nFinished dialog - IDCANCEL\n");
  // Used up: every further dialog is cancelled.
  ::testing::internal::CaptureStderr();
  // A default given as text is read as a number, and 2.5 then rounds to the even 2.
  EXPECT_EQ(Real("get_integer", {"More?", "2.5"}), 2);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Dialogs, WithoutAnswersEveryDialogIsCancelledAtOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Text("get_string", {"Name?", 2.5}), "");
  EXPECT_EQ(Real("show_question", {"Sure?"}), 0);
  const double id = Real("get_string_async", {"Name?", "x"});
  // An asynchronous dialog is finished by the poll and not by the call that opens it, even when it
  // is cancelled.
  AsyncDialog_Poll();
  const Result r = Complete(int32_t(id));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, "");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Dialogs, AsynchronousInputAndQuestionMaps) {
  Answers({"ok 12.5", "no", "ok abc"});
  ::testing::internal::CaptureStderr();
  const double input = Real("get_integer_async", {"How many?", 2.5});
  // The real default is rounded halves to even and written as an integer.
  auto* record = dynamic_cast<DIALOG_REQ_CONTEXT*>(AsyncRequest_Find(int32_t(input)));
  // The fatal form stops the test before the record is used. The record may be read only up to
  // Complete, which deletes it.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->third, "2");
  EXPECT_EQ(record->first, "Tarnwicke:Rellum");
  AsyncDialog_Poll();
  Result r = Complete(int32_t(input));
  EXPECT_EQ(r.subtype, 63);
  // The four keys are id, result, value and status, each checked below.
  EXPECT_EQ(r.keys, 4);
  EXPECT_EQ(r.id, input);
  EXPECT_EQ(r.result, "12.5");
  EXPECT_EQ(r.value, 12.5);
  EXPECT_EQ(r.status, 1);

  const double question = Real("show_question_async", {"Sure?"});
  AsyncDialog_Poll();
  r = Complete(int32_t(question));
  EXPECT_EQ(r.result, "");
  // A "no" is stored as 0; had the key been missing, value would still be -1.
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console_.text, "Finished dialog - IDCANCEL\n");

  const double text = Real("get_string_async", {"Word?", "w"});
  AsyncDialog_Poll();
  r = Complete(int32_t(text));
  EXPECT_EQ(r.result, "abc");
  EXPECT_EQ(r.value, 0);  // not a number
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Dialogs, LoginMaps) {
  // An answer is the user name, a tab, then the password. The status follows the name: "ann" with
  // an empty password still gives 4, while a password without a name gives 0. The "#" in "a#b"
  // comes through unchanged.
  struct Case {
    const char* answer;
    const char* user;
    const char* password;
    double status;
  };
  const Case cases[] = {
      {"login joe\ta#b", "joe", "a#b", 4},
      {"login \tsecret", "", "secret", 0},
      {"cancel", "", "", 0},
      {"login ann\t", "ann", "", 4},
  };
  for (const Case& c : cases) {
    Answers({c.answer});
    ::testing::internal::CaptureStderr();
    const double id = Real("get_login_async", {"u", "p"});
    AsyncDialog_Poll();
    const Result r = Complete(int32_t(id));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.username, c.user) << c.answer;
    EXPECT_EQ(r.password, c.password) << c.answer;
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.keys, 4);
  }
  // Anything but two strings opens nothing.
  const int before = AsyncRequests_Count();
  ScriptValue none = Call("get_login_async", {"u", 1.0});
  EXPECT_FALSE(none.IsString());
  ScriptValue_Free(&none);
  EXPECT_EQ(AsyncRequests_Count(), before);
}

TEST_F(Dialogs, QueuedDialogsOpenOneAfterAnotherOldestFirst) {
  Answers({"ok", "ok", "ok"});
  ::testing::internal::CaptureStderr();
  const int32_t a = int32_t(Real("show_message_async", {"one"}));
  const int32_t b = int32_t(Real("show_message_async", {"two"}));
  const int32_t c = int32_t(Real("show_message_async", {"three"}));
  // The first dialog opens within the call itself, before any poll; the other two wait.
  EXPECT_EQ(AsyncDialog_OpenId(), a);
  AsyncDialog_Poll();
  AsyncDialog_Poll();
  // Answered, but the next waits until the first one's result is delivered.
  EXPECT_EQ(AsyncDialog_OpenId(), -1);
  // The second poll had nothing to answer: "two" is still unopened, so polling alone does not move
  // the queue on.
  EXPECT_EQ(AsyncRequest_Find(b)->state, kAsyncMade);
  Result r = Complete(a);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.keys, 2);
  // Delivering the first result is what opens the second dialog, with no poll in between.
  EXPECT_EQ(AsyncDialog_OpenId(), b);
  AsyncDialog_Poll();
  Complete(b);
  EXPECT_EQ(AsyncDialog_OpenId(), c);
  AsyncDialog_Poll();
  Complete(c);
  EXPECT_EQ(AsyncDialog_OpenId(), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(err.find(": one"), err.find(": two"));
  EXPECT_LT(err.find(": two"), err.find(": three"));
}

// A shown dialog whose record goes away must not hold up the ones behind it.
TEST_F(Dialogs, ARecordDeletedWhileShownLetsTheNextOpen) {
  Answers({"ok first", "ok second"});
  ::testing::internal::CaptureStderr();
  const int32_t a = int32_t(Real("get_string_async", {"A", ""}));
  const int32_t b = int32_t(Real("get_string_async", {"B", ""}));
  EXPECT_EQ(AsyncDialog_OpenId(), a);
  // Freed while its dialog is still open, so the poll meets an open id with no record behind it.
  // That same poll has to let the second dialog open.
  AsyncRequest_Free(AsyncRequest_Find(a));
  AsyncDialog_Poll();
  EXPECT_EQ(AsyncDialog_OpenId(), b);
  AsyncDialog_Poll();
  // The dialog that lost its record still used up its line, so "ok first" does not slip to the
  // second one.
  EXPECT_EQ(Complete(b).result, "second");
  ::testing::internal::GetCapturedStderr();
}

// An id of another kind of request is not a dialog's to finish.
TEST_F(Dialogs, CompletionLeavesOtherRequestsAlone) {
  // A plain HTTP_REQ_CONTEXT and not a DIALOG_REQ_CONTEXT, so finding the id in the list is not
  // enough for a completion to act on it.
  auto* other = new HTTP_REQ_CONTEXT("http://x", 4, nullptr, nullptr, nullptr);
  AsyncRequest_Add(other);
  AsyncDialog_Complete(other->id, 1, "OK");
  AsyncDialog_CompleteLogin(other->id, 3, "joe#pw");
  // This id belongs to no request at all, and the call must simply do nothing.
  AsyncDialog_Complete(other->id + 100, 1, "OK");
  EXPECT_EQ(other->state, kAsyncMade);
  EXPECT_EQ(other->http_status, 200);
  EXPECT_EQ(other->data.size(), 4u);
}

TEST_F(Dialogs, LongAnswersAreCutWholeCharacters) {
  // The cut seen through a whole call. The "ok " prefix does not count towards the limit: the
  // answer proper is kDialogAnswerBuffer bytes, one too many, so both bytes of the last character
  // go.
  Answers({"ok " + std::string(kDialogAnswerBuffer - 2, 'a') + "\xC3\xA9"});
  ::testing::internal::CaptureStderr();
  const std::string answer = Text("get_string", {"Long?", ""});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, std::string(kDialogAnswerBuffer - 2, 'a'));
}

TEST_F(Dialogs, FileDialogsWidenTheSandboxOnlyForAChosenPath) {
  // The name has no extension, so the test can see one being added, and it lies outside the
  // working directory's own files.
  const std::string outside = ::testing::TempDir() + "tw-picked-" + std::to_string(::getpid()) + "/name";
  const std::string cwd = Path_WorkingDirectory();
  Answers({"cancel", "ok " + outside, "ok " + outside + ".dat", "ok /tmp/x.txt"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", ""}), "");
  // The default extension comes from the first pattern.
  EXPECT_EQ(Text("get_save_filename", {"Text|*.txt|All|*.*", "name"}), outside + ".txt");
  // The path comes back unchanged, which shows that choosing it in the dialog made it usable as it
  // stands.
  EXPECT_EQ(LoadSave_MapToSaveArea(outside + ".txt"), outside + ".txt");
  // An extension already in the answer is kept, even though the filter offers only "*.txt".
  EXPECT_EQ(Text("get_save_filename_ext", {"Text|*.txt", "", "", "Save as"}), outside + ".dat");
  // Wrong arguments: no dialog, no answer used.
  EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", 1.0}), "");
  EXPECT_EQ(Text("get_open_filename_ext", {"Text|*.txt", ""}), "");
  // Getting the fourth answer here proves that the two refused calls above took none: one had a
  // number for a name, the other two arguments where four are needed.
  EXPECT_EQ(Text("get_open_filename_ext", {"Text|*.txt", "", "", ""}), "/tmp/x.txt");
  ::testing::internal::GetCapturedStderr();
  // Running file dialogs must leave the working directory as it was.
  EXPECT_EQ(Path_WorkingDirectory(), cwd);
}

TEST_F(Dialogs, UnsupportedBuiltinsSayWhatTheyLack) {
  struct Case {
    // The line is compared byte for byte, spelling and spacing included, so a change to a message
    // must be made here too.
    const char* name;
    int args;
    const char* line;
  };
  const Case cases[] = {
      {"show_info", 0, "show_info(str) not supported\n"},
      {"load_info", 1, "load_info(str) not supported\n"},
      {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n"},
      {"message_background", 1, "message_background(back) not impleneted\n"},
      {"message_button", 1, "message_button(spr) not impleneted\n"},
      {"message_alpha", 1, "message_alpha(alpha) not impleneted\n"},
      {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n"},
      {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n"},
      {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n"},
      {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n"},
      {"message_input_color", 1, "message_input_color(col) not impleneted\n"},
      {"message_position", 2, "message_position(x,y) not impleneted\n"},
      {"message_size", 2, "message_size(w,h)not impleneted\n"},
      {"message_caption", 2, "message_caption(show,str) not impleneted\n"},
      {"show_menu", 2, "show_menu(str,default) not implemented.\n"},
      {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n"},
      {"get_color", 1, "get_color(def) is not implemented\n"},
      {"get_directory", 1, "get_directory(dname) not implemented.\n"},
      {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n"},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that the comparison sees the output of one built-in only.
    console_.text.clear();
    // The number 0.0 is repeated to match the argument count; the message does not depend on the
    // values passed.
    ScriptValue r = Call(c.name, std::vector<Arg>(size_t(c.args), Arg(0.0)));
    EXPECT_EQ(console_.text, c.line) << c.name;
    ScriptValue_Free(&r);
  }
  // Even without support these return something a script can go on with: 1 for the message and an
  // empty string for the directory.
  EXPECT_EQ(Real("show_message_ext", {"a", "b", "c", "d"}), 1);
  EXPECT_EQ(Text("get_directory", {""}), "");
  // The splash back ends show nothing and never fail.
  console_.text.clear();
  ::testing::internal::CaptureStderr();
  ScriptValue r = Call("splash_show_video", {"missing.ogv", 1.0});
  ScriptValue_Free(&r);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(console_.text, "");
}

}  // namespace
