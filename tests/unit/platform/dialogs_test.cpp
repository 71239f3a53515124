// The zenity side of the dialogs, with a stand-in zenity on the PATH that
// records its arguments and answers as a script says: the arguments reach it
// one by one (no shell), its output and exit status become the answer, and
// an open dialog is polled without blocking.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/message_box.h"

namespace {

class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class ZenityDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A quit request an earlier test of the process left queued would close
    // every dialog at once. A pump ends its round at events queued after the
    // round began, so the queue is empty after two rounds that took none.
    while (!Events_Pump() || !Events_Pump()) {
    }
    dir_ = ::testing::TempDir() + "tw-zenity-" + std::to_string(::getpid());
    mkdir(dir_.c_str(), 0700);
    setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
    setenv("DISPLAY", ":77", 1);
    unsetenv("TARNWICKE_NO_DIALOGS");
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override {
    std::remove((dir_ + "/zenity").c_str());
    std::remove((dir_ + "/args").c_str());
    rmdir(dir_.c_str());
  }

  // The stand-in prints `output` and exits with `status`.
  void Zenity(const std::string& output, int status) {
    const std::string script = dir_ + "/zenity";
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << dir_ << "/args'\n"
        << "printf '" << output << "'\nexit " << status << "\n";
    out.close();
    chmod(script.c_str(), 0700);
  }
  std::vector<std::string> Args() const {
    std::ifstream in(dir_ + "/args");
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> args;
    std::string text = all.str();
    for (size_t pos = 0; pos < text.size();) {
      const size_t end = text.find("\n--\n", pos);
      if (end == std::string::npos) break;
      args.push_back(text.substr(pos, end - pos));
      pos = end + 4;
    }
    return args;
  }

  // The request's answer from the stand-in, which prints `output` and exits
  // with `status`; the dialog's line on stderr is swallowed.
  DialogAnswer Run(const DialogRequest& q, const std::string& output, int status) {
    Zenity(output, status);
    testing::internal::CaptureStderr();
    DialogAnswer a = Dialog_Run(q);
    testing::internal::GetCapturedStderr();
    return a;
  }

  std::string path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  SavedEnv savedPath_{"PATH"}, savedDisplay_{"DISPLAY"}, savedNo_{"TARNWICKE_NO_DIALOGS"},
      savedDriver_{"SDL_VIDEODRIVER"};
  std::string dir_;
};

TEST_F(ZenityDialogs, ModalInputTakesTheOutputAndArgumentsArriveWhole) {
  const DialogAnswer a = Run({DialogKind::kInput, "My Game", "Name & <rank>;\rnext $(rm -rf x)", "de fault", ""},
                             "typed text\\n", 0);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "typed text");
  const std::vector<std::string> expected{"--entry", "--title=My Game",
                                          "--text=Name &amp; &lt;rank&gt;;\nnext $(rm -rf x)",
                                          "--entry-text=de fault"};
  EXPECT_EQ(Args(), expected);
}

TEST_F(ZenityDialogs, ExitStatusOneIsCancelAndAMessageIsAlwaysOk) {
  Zenity("ignored\\n", 1);
  testing::internal::CaptureStderr();
  DialogRequest q;
  q.kind = DialogKind::kQuestion;
  EXPECT_FALSE(Dialog_Run(q).ok);
  q.kind = DialogKind::kInput;
  const DialogAnswer cancelled = Dialog_Run(q);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "");
  q.kind = DialogKind::kMessage;
  EXPECT_TRUE(Dialog_Run(q).ok);
  testing::internal::GetCapturedStderr();
}

TEST_F(ZenityDialogs, AsynchronousLoginIsPolledUntilItEnds) {
  Zenity("joe\\na|b#c\\n", 0);
  DialogRequest q;
  q.kind = DialogKind::kLogin;
  testing::internal::CaptureStderr();
  std::unique_ptr<OpenDialog> d = Dialog_Open(q);
  DialogAnswer a;
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) {
    done = d->Poll(&a);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "joe");
  EXPECT_EQ(a.password, "a|b#c");
}

// The error dialog: a stand-in that keeps the text it reads and its pid,
// then exits with `status`, or (-1) waits like a player who never answers.
class ErrorDialogs : public ZenityDialogs {
 protected:
  void ErrorZenity(int status) {
    const std::string script = dir_ + "/zenity";
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << dir_ << "/args'\n"
        << "cat > '" << dir_ << "/text'\necho $$ > '" << dir_ << "/pid'\n"
        << (status < 0 ? std::string("exec sleep 30\n") : "exit " + std::to_string(status) + "\n");
    out.close();
    chmod(script.c_str(), 0700);
  }
  void TearDown() override {
    std::remove((dir_ + "/text").c_str());
    std::remove((dir_ + "/pid").c_str());
    while (!Events_Pump()) {
    }
    ZenityDialogs::TearDown();
  }
  std::string Read(const char* name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // A pump ends its round at events queued after the round began, so a
  // request queued late comes with the next.
  static bool QuitQueued() { return !Events_Pump() || !Events_Pump(); }
  bool Ask(const std::string& text, bool ignoreAllowed) {
    testing::internal::CaptureStderr();
    const bool abort = MessageBox_AskAbort("Code Error...", text, ignoreAllowed);
    testing::internal::GetCapturedStderr();
    return abort;
  }
};

TEST_F(ErrorDialogs, TheTextScrollsInAWindowThatFitsASmallScreenAndTheButtonsAnswer) {
  const std::string longLine = "x = " + std::string(300, 'a') + " + b;";
  const std::string text = "\r\n____\r\nERROR in\r\naction number 1\r\n" + longLine + "\r\n";
  ErrorZenity(1);
  EXPECT_FALSE(Ask(text, true));  // Ignore
  const std::vector<std::string> expected{"--text-info",           "--title=Code Error...", "--width=760",
                                          "--height=540",          "--font=Monospace 9",    "--ok-label=Abort",
                                          "--cancel-label=Ignore", "--extra-button=Copy",   "--extra-button=Clear"};
  EXPECT_EQ(Args(), expected);
  // Line feeds, at most 100 characters a line.
  EXPECT_EQ(Read("text"), MessageBox_Wrap(MessageBox_TerminalText(text), 100));
  EXPECT_NE(Read("text").find(std::string(100, 'a')), std::string::npos);
  EXPECT_FALSE(QuitQueued());

  struct Case {
    int status;
    bool ignoreAllowed;
    bool abort;
    bool quit;
  };
  const Case cases[] = {
      {0, true, true, false},   // Abort
      {1, false, true, false},  // Close, where Ignore is not offered
      {3, true, false, true},   // the window closed: the game ends normally
      {3, false, true, true},
  };
  for (const Case& c : cases) {
    ErrorZenity(c.status);
    EXPECT_EQ(Ask("message", c.ignoreAllowed), c.abort) << c.status;
    EXPECT_EQ(QuitQueued(), c.quit) << c.status << " " << c.ignoreAllowed;
    if (!c.ignoreAllowed) {
      EXPECT_EQ(Args()[6], "--cancel-label=Close");
    }
  }
}

TEST_F(ErrorDialogs, AQuitRequestClosesTheDialogAndStaysForTheGame) {
  ErrorZenity(-1);
  Events_PostQuit();  // as SIGTERM or the game's window closed would
  EXPECT_FALSE(Ask("message", true));
  EXPECT_TRUE(QuitQueued()) << "the quit request was taken";
  // The dialog is gone: its process was ended and reaped.
  const std::string pid = Read("pid");
  if (!pid.empty()) {
    EXPECT_NE(kill(std::stoi(pid), 0), 0);
  }
  Events_PostQuit();
  ErrorZenity(-1);
  EXPECT_TRUE(Ask("message", false)) << "without Ignore a quit aborts";
  EXPECT_TRUE(QuitQueued()) << "and the request stays for the game";
}

TEST_F(ErrorDialogs, ClearShowsTheWindowAgainWithABlankField) {
  // The first window answers Clear; the next keeps its text and answers
  // Abort.
  const std::string script = dir_ + "/zenity";
  std::ofstream out(script, std::ios::trunc);
  out << "#!/bin/sh\nif [ -e '" << dir_ << "/cleared' ]; then cat > '" << dir_ << "/text'; exit 0; fi\n"
      << "cat > /dev/null; touch '" << dir_ << "/cleared'; echo Clear; exit 1\n";
  out.close();
  chmod(script.c_str(), 0700);
  EXPECT_TRUE(Ask("\r\n____\r\nsome trouble\r\n", true));
  EXPECT_EQ(Read("text"), " ");
  EXPECT_FALSE(QuitQueued());
  std::remove((dir_ + "/cleared").c_str());
}

TEST_F(ErrorDialogs, CopyPutsTheWholeTextOnTheClipboardAndKeepsTheWindowUp) {
  const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!wasUp) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    unsetenv("SDL_VIDEODRIVER");  // windows may show again
  }
  const std::string script = dir_ + "/zenity";
  std::ofstream out(script, std::ios::trunc);
  out << "#!/bin/sh\nif [ -e '" << dir_ << "/copied' ]; then cat > '" << dir_ << "/text'; exit 1; fi\n"
      << "cat > /dev/null; touch '" << dir_ << "/copied'; echo Copy; exit 1\n";
  out.close();
  chmod(script.c_str(), 0700);
  // Longer than a shown line: the clipboard gets it unwrapped.
  const std::string text = "\r\n____\r\nERROR in\r\n" + std::string(150, 'q') + "\r\n";
  EXPECT_FALSE(Ask(text, true));  // then Ignore
  char* held = SDL_GetClipboardText();
  EXPECT_EQ(std::string(held), MessageBox_TerminalText(text));
  SDL_free(held);
  EXPECT_EQ(Read("text"), MessageBox_Wrap(MessageBox_TerminalText(text), 100));
  std::remove((dir_ + "/copied").c_str());
  if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The dialog's logic on a window that presses the buttons a list gives and
// keeps what it showed and what it put on the clipboard.
class FakeErrorWindow : public ErrorDialogWindow {
 public:
  explicit FakeErrorWindow(std::vector<ErrorButton> presses) : presses_(std::move(presses)) {}
  ErrorButton Show(const std::string& field, bool) override {
    shown.push_back(field);
    if (next_ >= presses_.size()) {
      ADD_FAILURE() << "the dialog stayed up after its last button";
      return ErrorButton::kAbort;
    }
    return presses_[next_++];
  }
  void SetClipboard(const std::string& text) override { clipboard.push_back(text); }
  std::vector<std::string> shown;
  std::vector<std::string> clipboard;

 private:
  std::vector<ErrorButton> presses_;
  size_t next_ = 0;
};

TEST(ErrorDialogLogic, CopyAndClearKeepItUpAndTheLastButtonDecides) {
  using B = ErrorButton;
  const std::string text = "\r\n____\r\nERROR in\r\n\tx = 1;\r\n";
  struct Case {
    std::vector<B> presses;
    bool ignoreAllowed;
    bool abort;
    std::vector<std::string> shown;
    std::vector<std::string> clipboard;
  };
  const Case cases[] = {
      {{B::kAbort}, true, true, {text}, {}},
      {{B::kIgnore}, true, false, {text}, {}},
      {{B::kIgnore}, false, true, {text}, {}},  // Close, without Ignore
      {{B::kClosed}, true, false, {text}, {}},
      {{B::kClosed}, false, true, {text}, {}},
      {{B::kCopy, B::kIgnore}, true, false, {text, text}, {text}},
      {{B::kCopy, B::kCopy, B::kAbort}, true, true, {text, text, text}, {text, text}},
      {{B::kClear, B::kIgnore}, true, false, {text, " "}, {}},
      {{B::kClear, B::kClear, B::kAbort}, false, true, {text, " ", " "}, {}},
      // After Clear the text is gone: Copy puts the blank the field shows.
      {{B::kCopy, B::kClear, B::kCopy, B::kIgnore}, true, false, {text, text, " ", " "}, {text, " "}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    FakeErrorWindow window(c.presses);
    EXPECT_EQ(MessageBox_RunErrorDialog(window, text, c.ignoreAllowed), c.abort) << i;
    EXPECT_EQ(window.shown, c.shown) << i;
    EXPECT_EQ(window.clipboard, c.clipboard) << i;
  }
}

TEST(ErrorDialogLogic, WithoutWindowsTheListedButtonsArePressed) {
  SavedEnv noDialogs("TARNWICKE_NO_DIALOGS"), answer("TARNWICKE_ERROR_ANSWER");
  setenv("TARNWICKE_NO_DIALOGS", "1", 1);
  struct Case {
    const char* answers;  // null: unset
    bool ignoreAllowed;
    bool abort;
  };
  const Case cases[] = {
      {nullptr, true, false},
      {nullptr, false, true},
      {"abort", true, true},
      {"ignore", false, true},
      {"copy,clear,abort", true, true},
      {"copy,clear,ignore", true, false},
      {"copy,clear", true, false},  // past the end: Ignore
      {"copy,,bogus,abort", true, true},
  };
  for (const Case& c : cases) {
    if (c.answers) setenv("TARNWICKE_ERROR_ANSWER", c.answers, 1);
    else unsetenv("TARNWICKE_ERROR_ANSWER");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox_AskAbort("Code Error...", "\r\n__\r\ntrouble\r\n", c.ignoreAllowed), c.abort)
        << (c.answers ? c.answers : "(unset)") << " " << c.ignoreAllowed;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Code Error...: \n__\ntrouble\n\n");
  }
}

TEST(MessageBoxWrap, NoLineIsWiderThanTheLimitAndNothingIsLost) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  const std::string cases[] = {
      "",
      "short",
      std::string(250, 'a'),
      "the quick brown fox jumps over the lazy dog and then some more words follow it",
      "line one\nline two is longer than the limit of the wrap\n\nlast",
      std::string(30, ' ') + "x",
      e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e + e,
      "word " + std::string(40, 'b') + " tail",
      "ends with a line feed that is long enough to wrap\n",
  };
  const size_t limits[] = {1, 7, 20};
  for (size_t limit : limits) {
    for (const std::string& text : cases) {
      const std::string wrapped = MessageBox_Wrap(text, limit);
      // Nothing lost: dropping the added line feeds gives the text back.
      std::string joined;
      size_t at = 0;
      for (size_t i = 0; i < wrapped.size(); ++i) {
        if (wrapped[i] == '\n' && (at >= text.size() || text[at] != '\n')) continue;
        joined += wrapped[i];
        ++at;
      }
      EXPECT_EQ(joined, text) << limit << ": " << text;
      std::stringstream lines(wrapped);
      for (std::string line; std::getline(lines, line);) {
        size_t characters = 0;
        for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
        EXPECT_LE(characters, limit) << limit << ": " << wrapped;
      }
    }
  }
  // Breaks fall after a blank where there is one.
  EXPECT_EQ(MessageBox_Wrap("aaa bbb ccc", 8), "aaa bbb \nccc");
  EXPECT_EQ(MessageBox_Wrap("aaaaaaaaaa", 4), "aaaa\naaaa\naa");
  EXPECT_EQ(MessageBox_Wrap("ab\ncd", 1), "a\nb\nc\nd");
}

TEST_F(ZenityDialogs, SaveDialogGetsFiltersAndTheDefaultExtension) {
  const DialogAnswer a =
      Run({DialogKind::kSaveFile, "Save", "start", "/home/p", "Text|*.txt;*.text|All|*.*"}, "/home/p/name\\n", 0);
  EXPECT_EQ(a.text, "/home/p/name.txt");
  const std::vector<std::string> expected{"--file-selection",           "--save", "--title=Save",
                                          "--filename=/home/p/start",   "--file-filter=Text | *.txt *.text",
                                          "--file-filter=All | *.*"};
  EXPECT_EQ(Args(), expected);
}

}  // namespace

TEST(Clipboard, TakesTheTextWithLineFeedsOnceVideoIsUp) {
  SavedEnv driver("SDL_VIDEODRIVER");
  const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!wasUp) {
    EXPECT_FALSE(Clipboard_SetText("nothing to hold it"));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  EXPECT_TRUE(Clipboard_SetText("\r\n__\r\nline\rnext\r\n"));
  char* held = SDL_GetClipboardText();
  EXPECT_STREQ(held, "\n__\nline\nnext\n");
  SDL_free(held);
  if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
