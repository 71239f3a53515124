/*
 * Turns a DialogRequest into an OpenDialog that is polled for its answer. Dialog_Open prints the
 * request, then picks a source: a zenity child process, a line of the answer file, or a ready-made
 * default. A ZenityDialog collects the child's output through a pipe over repeated Poll calls and
 * interprets it once the child has exited; an AnsweredDialog replies at once. Dialog_Wait polls
 * until there is an answer or a quit request, and Dialog_Run adds the save dialog's default
 * extension on top.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/events.h"
#include "platform/files.h"
#include "platform/message_box.h"

extern char** environ;

namespace {

const char* KindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::kInput: return "input";
    case DialogKind::kQuestion: return "question";
    case DialogKind::kMessage: return "message";
    case DialogKind::kLogin: return "login";
    case DialogKind::kOpenFile: return "open file";
    case DialogKind::kSaveFile: return "save file";
  }
  return "dialog";
}

void Announce(const DialogRequest& r) {
  // The login dialog's texts are its defaults, a password among them.
  const std::string text = r.kind == DialogKind::kLogin ? "Username, Password" : MessageBox_TerminalText(r.text);
  std::fprintf(stderr, "%s dialog: %s: %s\n", KindName(r.kind), r.caption.c_str(), text.c_str());
  std::fflush(stderr);
}

// The save dialog's default extension: after the first '.' that follows the
// first '|', up to the next separator; none when it holds a wildcard.
std::string DefaultExtension(const std::string& filter) {
  // With "Images|*.png;*.jpg" the bar is at 6, the dot at 8 and the semicolon at 12, giving "png".
  // "All|*.*" gives "*", a wildcard and so no extension.
  const size_t bar = filter.find('|');
  if (bar == std::string::npos) return "";
  const size_t dot = filter.find('.', bar);
  if (dot == std::string::npos) return "";
  const size_t end = filter.find_first_of("|;", dot);
  std::string ext = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
  if (ext.find_first_of("*? ") != std::string::npos) return "";
  return ext;
}

// Only the part after the last slash is tested for a dot: "/my.games/slot" with "sav" becomes
// "/my.games/slot.sav", while "slot.txt" stays. A path ending in a slash has no name and is left
// alone.
void AddDefaultExtension(const DialogRequest& r, DialogAnswer* a) {
  if (r.kind != DialogKind::kSaveFile || !a->ok || a->text.empty()) return;
  const size_t slash = a->text.rfind('/');
  const std::string name = a->text.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string ext = DefaultExtension(r.filter);
  if (!name.empty() && name.find('.') == std::string::npos && !ext.empty()) a->text += "." + ext;
}

// ---- Scripted answers ----------------------------------------------------------

struct AnswerFile {
  bool loaded = false;
  std::vector<std::string> lines;
  size_t next = 0;
};
AnswerFile g_answers;

// The next scripted answer; false when there is no answer file.
bool ScriptedAnswer(DialogKind kind, DialogAnswer* a) {
  const char* path = std::getenv("TARNWICKE_DIALOG_ANSWERS");
  if (!path || !*path) return false;
  if (!g_answers.loaded) {
    // Set before the read, so an unreadable file counts as an empty list of answers and is not
    // tried again until Dialog_RewindAnswers.
    g_answers.loaded = true;
    const std::optional<std::vector<uint8_t>> bytes = File_ReadAll(path);
    const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    for (size_t at = 0; at < text.size();) {
      // find gives npos on a last line without a newline; min turns that into the text's end.
      // Empty lines are kept, and each uses up one answer.
      const size_t end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      g_answers.lines.push_back(line);
      at = end + 1;
    }
  }
  *a = DialogAnswer{};
  if (g_answers.next >= g_answers.lines.size()) return true;  // answers used up: cancelled
  const std::string line = g_answers.lines[g_answers.next++];
  const size_t space = line.find(' ');
  // "ok new name" splits into "ok" and "new name". A word not listed below leaves ok false, a
  // cancel for every kind but a message.
  const std::string word = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (word == "ok" || word == "yes") {
    a->ok = true;
    a->text = rest;
  } else if (word == "login") {
    a->ok = true;
    const size_t tab = rest.find('\t');
    a->text = rest.substr(0, tab);
    a->password = tab == std::string::npos ? "" : rest.substr(tab + 1);
  }
  // A message has only its OK button.
  if (kind == DialogKind::kMessage) a->ok = true;
  std::fprintf(stderr, "answered: %s\n", line.c_str());
  std::fflush(stderr);
  return true;
}

// An answer known when the dialog opens.
class AnsweredDialog : public OpenDialog {
 public:
  explicit AnsweredDialog(DialogAnswer answer) : answer_(std::move(answer)) {}
  bool Poll(DialogAnswer* answer) override {
    *answer = answer_;
    return true;
  }

 private:
  DialogAnswer answer_;
};

// ---- zenity --------------------------------------------------------------------

bool ZenityAvailable() {
  if (!MessageBox_CanShowWindows()) return false;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  // The <= lets a trailing empty entry through: "/bin:" has size 5, and the last round starts at
  // 5.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/zenity").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// zenity reads its texts as markup.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : MessageBox_TerminalText(text)) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> ZenityArguments(const DialogRequest& r) {
  std::vector<std::string> a{"zenity"};
  switch (r.kind) {
    case DialogKind::kInput:
      a.insert(a.end(), {"--entry", "--title=" + r.caption, "--text=" + Escaped(r.text), "--entry-text=" + r.value});
      break;
    case DialogKind::kQuestion:
      a.insert(a.end(), {"--question", "--title=" + r.caption, "--text=" + Escaped(r.text), "--ok-label=Yes",
                         "--cancel-label=No"});
      break;
    case DialogKind::kMessage:
      a.insert(a.end(), {"--info", "--title=" + r.caption, "--text=" + Escaped(r.text)});
      break;
    case DialogKind::kLogin:
      // zenity cannot fill the entries in, so the defaults are not shown.
      a.insert(a.end(), {"--forms", "--title=Login", "--text=Login", "--add-entry=Username",
                         "--add-password=Password", "--separator=\n"});
      break;
    case DialogKind::kOpenFile:
    case DialogKind::kSaveFile: {
      a.push_back("--file-selection");
      if (r.kind == DialogKind::kSaveFile) a.push_back("--save");
      if (!r.caption.empty()) a.push_back("--title=" + r.caption);
      // Directory "saves" and name "game.sav" give "saves/game.sav"; an empty name leaves
      // "saves/", with the slash marking a directory.
      std::string start = r.value.empty() ? r.text : r.value + "/" + r.text;
      if (!start.empty()) a.push_back("--filename=" + start);
      // "description|pattern;pattern|..." as zenity's "description | pattern pattern".
      size_t pos = 0;
      // "Text|*.txt;*.log|All|*" gives the filters "Text | *.txt *.log" and "All | *". A last
      // description with no bar after it is dropped.
      while (pos < r.filter.size()) {
        size_t bar = r.filter.find('|', pos);
        if (bar == std::string::npos) break;
        size_t end = r.filter.find('|', bar + 1);
        if (end == std::string::npos) end = r.filter.size();
        std::string patterns = r.filter.substr(bar + 1, end - bar - 1);
        for (char& c : patterns)
          if (c == ';') c = ' ';
        a.push_back("--file-filter=" + r.filter.substr(pos, bar - pos) + " | " + patterns);
        pos = end + 1;
      }
      break;
    }
  }
  return a;
}

// A write to a pipe whose reader may be gone, without the SIGPIPE that would
// end the program.
ssize_t WriteNoSignal(int fd, const char* data, size_t n) {
  // SIGPIPE is blocked in this thread, so a write to a closed pipe leaves it pending instead of
  // delivering it. It is then taken off before the old mask returns, unless one was already
  // pending, which is not ours to swallow.
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t r = write(fd, data, n);
  // Kept because the signal calls below may change errno, which Feed reads after the return.
  const int error = errno;
  if (r < 0 && error == EPIPE && !wasPending) {
    const timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return r;
}

// zenity's exit status when its window is closed or Escape pressed (by
// default the same 1 as Cancel).
constexpr int kClosedStatus = 3;

// The error dialog's window fits a 1024 x 768 screen; its text scrolls.
std::vector<std::string> ErrorArguments(const std::string& caption, bool ignoreAllowed) {
  return {"zenity",
          "--text-info",
          "--title=" + caption,
          "--width=760",
          "--height=540",
          "--font=Monospace 9",
          "--ok-label=Abort",
          ignoreAllowed ? "--cancel-label=Ignore" : "--cancel-label=Close",
          "--extra-button=Copy",
          "--extra-button=Clear"};
}

// Owns the child process and this side's pipe ends. A pid_ or descriptor of -1 means reaped or
// closed, so neither Poll nor the destructor touches it again.
class ZenityDialog : public OpenDialog {
 public:
  ZenityDialog(DialogRequest request, int pid, int fd, int inputFd, std::string input, bool extraButtons)
      : request_(std::move(request)),
        pid_(pid),
        fd_(fd),
        inputFd_(inputFd),
        input_(std::move(input)),
        extraButtons_(extraButtons) {}
  ~ZenityDialog() override {
    if (fd_ >= 0) close(fd_);
    if (inputFd_ >= 0) close(inputFd_);
    // Still positive only when Poll has not reaped the child. The wait after the signal keeps it
    // from staying behind as a zombie, and blocks until it has ended.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  bool Poll(DialogAnswer* answer) override {
    // Both pipes are served on each call: a child stuck on a full output pipe, or still waiting
    // for input, might never exit.
    Feed();
    Drain();
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    // The pid may be reused once reaped, so the destructor must not signal it.
    pid_ = -1;
    // Takes output written between the first Drain and the exit.
    Drain();
    // Death by signal or a failed waitpid becomes -1, which counts as not OK.
    const int code = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    *answer = Parse(code == 0);
    answer->closed = code == kClosedStatus;
    return true;
  }

 private:
  // Writes what the pipe takes of the text zenity reads on its input, and
  // closes the pipe after the last byte.
  void Feed() {
    while (inputFd_ >= 0) {
      // Closing gives zenity its end of input; an empty text gets here on the first call.
      if (written_ == input_.size()) {
        close(inputFd_);
        inputFd_ = -1;
        return;
      }
      ssize_t n = WriteNoSignal(inputFd_, input_.data() + written_, input_.size() - written_);
      if (n > 0) {
        written_ += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        // The pipe is full; the next Poll goes on from written_.
        return;
      } else {
        // zenity is gone or took no input.
        close(inputFd_);
        inputFd_ = -1;
      }
    }
  }

  void Drain() {
    if (fd_ < 0) return;
    char chunk[4096];
    for (;;) {
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        out_.append(chunk, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of output. Otherwise, as when the pipe is empty for now, the descriptor
      // stays open for the next call.
      if (n == 0) {
        close(fd_);
        fd_ = -1;
      }
      return;
    }
  }

  DialogAnswer Parse(bool ok) const {
    DialogAnswer a;
    // A message has nothing to refuse, so closing its window is also OK.
    a.ok = ok || request_.kind == DialogKind::kMessage;
    std::string text = out_;
    // zenity ends its output with a newline; just one is removed, so others in the text stay.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // An extra button ends the window as Cancel does, printing its label.
    if (!ok && extraButtons_ && (text == "Copy" || text == "Clear")) a.button = text;
    if (!ok) return a;
    if (request_.kind == DialogKind::kLogin) {
      const size_t nl = text.find('\n');
      a.text = text.substr(0, nl);
      a.password = nl == std::string::npos ? "" : text.substr(nl + 1);
    } else if (request_.kind != DialogKind::kQuestion && request_.kind != DialogKind::kMessage) {
      a.text = text;
    }
    return a;
  }

  DialogRequest request_;
  int pid_;
  int fd_;
  int inputFd_;
  std::string input_;
  size_t written_ = 0;
  std::string out_;
  bool extraButtons_;
};

// zenity with these arguments, reading `input` (when given) on its standard
// input; a closed window gives kClosedStatus.
std::unique_ptr<OpenDialog> StartZenity(const DialogRequest& request, const std::vector<std::string>& args,
                                        const std::string* input = nullptr, bool extraButtons = false) {
  int outFds[2];
  // O_CLOEXEC keeps these descriptors out of the child and of other processes started meanwhile;
  // the copies dup2 makes on 0 and 1 do not inherit the flag.
  if (pipe2(outFds, O_CLOEXEC) != 0) return nullptr;
  int inFds[2] = {-1, -1};
  if (input && pipe2(inFds, O_CLOEXEC) != 0) {
    close(outFds[0]);
    close(outFds[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
  if (input) posix_spawn_file_actions_adddup2(&actions, inFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  const std::string closed = "ZENITY_ESC=" + std::to_string(kClosedStatus);
  std::vector<char*> env;
  // An inherited ZENITY_ESC is left out so that the value appended below, "ZENITY_ESC=3", is the
  // only one; 11 is the length of the compared prefix.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZENITY_ESC=", 11) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(closed.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. While this write end stayed open here, Drain would never see the
  // end of output.
  close(outFds[1]);
  if (inFds[0] >= 0) close(inFds[0]);
  if (rc != 0) {
    close(outFds[0]);
    if (inFds[1] >= 0) close(inFds[1]);
    return nullptr;
  }
  // Only this side's ends become non-blocking, which keeps Poll from waiting; zenity's ends are
  // separate and still block.
  fcntl(outFds[0], F_SETFL, fcntl(outFds[0], F_GETFL) | O_NONBLOCK);
  if (inFds[1] >= 0) fcntl(inFds[1], F_SETFL, fcntl(inFds[1], F_GETFL) | O_NONBLOCK);
  return std::make_unique<ZenityDialog>(request, int(pid), outFds[0], inFds[1], input ? *input : std::string(),
                                        extraButtons);
}

}  // namespace

std::unique_ptr<OpenDialog> Dialog_Open(const DialogRequest& request) {
  Announce(request);
  DialogAnswer answer;
  if (ZenityAvailable()) {
    // When zenity is found but cannot be started, the answer file is not consulted and the default
    // below applies.
    if (std::unique_ptr<OpenDialog> d = StartZenity(request, ZenityArguments(request))) return d;
  } else if (ScriptedAnswer(request.kind, &answer)) {
    return std::make_unique<AnsweredDialog>(answer);
  }
  // Nothing can ask the player: cancelled (a message is only ever OK).
  answer.ok = request.kind == DialogKind::kMessage;
  return std::make_unique<AnsweredDialog>(answer);
}

bool Dialog_Wait(OpenDialog* dialog, DialogAnswer* answer) {
  while (!dialog->Poll(answer)) {
    // Asked only after Poll, so an answer that is already there wins over a quit request.
    if (Events_QuitWaiting()) {
      *answer = DialogAnswer{};
      answer->closed = true;
      return false;
    }
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return true;
}

DialogAnswer Dialog_Run(const DialogRequest& request) {
  std::unique_ptr<OpenDialog> d = Dialog_Open(request);
  DialogAnswer answer;
  // Given up on a quit request, the dialog closes as it goes.
  if (Dialog_Wait(d.get(), &answer)) AddDefaultExtension(request, &answer);
  return answer;
}

std::unique_ptr<OpenDialog> Dialog_OpenErrorWindow(const std::string& caption, const std::string& text,
                                                   bool ignoreAllowed) {
  if (!ZenityAvailable()) return nullptr;
  // Answered as a question: OK (Abort) or not.
  DialogRequest request;
  request.kind = DialogKind::kQuestion;
  request.caption = caption;
  // The text goes to zenity's standard input rather than an argument, so its length is not bound
  // by the limit on argument size. StartZenity copies it into the dialog.
  const std::string lines = MessageBox_TerminalText(text);
  return StartZenity(request, ErrorArguments(caption, ignoreAllowed), &lines, true);
}

// Clearing loaded also makes the next scripted dialog read the file again, at the path then in the
// environment.
void Dialog_RewindAnswers() { g_answers = AnswerFile{}; }
