// The "Interaction.." group's dialogs, message boxes, file dialogs, splash
// screens and the message-styling built-ins this platform does not have.
// Each dialog clears the input afterwards: keys held when it came up must not
// count as pressed once it is gone.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "files/files.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"
#include "services/dialogs.h"

namespace {

// ---- Texts ----------------------------------------------------------------------

// A shown number: whole numbers as integers, others with two decimals.
std::string NumberText(double x) {
  // snprintf stops at the buffer's end, so a huge value such as 1e100 shows its first 63
  // characters and the text stays terminated.
  char text[64];
  // The range test guards the cast, since int(x) is undefined outside int's range. 3.0 gives "3"
  // and 3.14159 gives "3.14"; infinities and NaN fail isfinite and take the two-decimal branch.
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 2147483648.0)
    std::snprintf(text, sizeof text, "%d", int(x));
  else
    std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

// The conversion edits a std::string in place, so the script's text is copied first and stays as
// it was.
std::string Converted(const char* text) {
  std::string s = text;
  Support_ConvertHashNewlines(&s);
  return s;
}

// A message: a string with its "#" line breaks, a number as NumberText.
std::string MessageText(const ScriptValue& message) {
  return message.IsString() ? Converted(ReadText(message)) : NumberText(ReadReal(message));
}

// The default of an input: a string with its line breaks, a number rounded.
std::string RoundedDefault(const ScriptValue& value) {
  // A number loses its fraction here, where MessageText would keep two decimals: 2.25 is offered
  // as "2" but would be shown in a message as "2.25".
  return value.IsString() ? Converted(ReadText(value)) : std::to_string(ReadRounded(value));
}

const std::string& Caption() { return Support_GetCaption(); }

// An argument the platform has no use for.
using arg::Unused;

// ---- Dialogs --------------------------------------------------------------------

double ShowMessage(const ScriptValue& message) {
  Support_MessageBox(MessageText(message));
  IO_Clear();
  // The script gets a fixed 1; nothing about how the box was closed reaches it.
  return 1;
}

int32_t ShowMessageAsync(const ScriptValue& message) {
  // The id is held in a local so that the input is cleared after the request is made and before
  // the script gets the id back.
  const int32_t id = AsyncDialog_Message(Caption(), MessageText(message));
  IO_Clear();
  return id;
}

bool ShowQuestion(const char* question) {
  // The question is passed on as given. Unlike a message it does not go through Converted, so a
  // "#" in it is not turned into a line break in this function.
  const bool yes = Question_Show(Caption(), question);
  IO_Clear();
  return yes;
}

int32_t ShowQuestionAsync(const char* question) {
  const int32_t id = AsyncDialog_Question(Caption(), question);
  IO_Clear();
  return id;
}

void ShowError(const ScriptValue& message, arg::HalfFlag abort) {
  const std::string text = MessageText(message);
  // The abort flag stops nothing here: it raises the severity from kError to kFatal, and
  // Error_ReportRuntime decides what follows. A number is worded as in show_message, so 0.5 is
  // reported as "0.50".
  Error_ReportRuntime(abort ? ErrorSeverity::kFatal : ErrorSeverity::kError, text.c_str());
}

std::string GetString(const char* prompt, const ScriptValue& initial) {
  char real[64];
  // A number keeps two decimals even when it is whole: 5 is offered as "5.00", while
  // get_string_async offers "5" through RoundedDefault.
  std::snprintf(real, sizeof real, "%.2f", ReadReal(initial));
  const std::string defaultText = initial.IsString() ? Converted(ReadText(initial)) : real;
  std::string answer;
  // The outcome is not tested. The script gets whatever the query left in answer, which starts out
  // empty.
  InputQuery_Show(Caption(), prompt, defaultText, &answer);
  IO_Clear();
  return answer;
}

double GetInteger(const char* prompt, const ScriptValue& initial) {
  const std::string defaultText = RoundedDefault(initial);
  std::string answer;
  const bool ok = InputQuery_Show(Caption(), prompt, defaultText, &answer);
  IO_Clear();
  // An accepted answer goes through atof unrounded: "3.7" gives 3.7, and text that does not start
  // with a number gives 0. Otherwise the default is parsed back out of its text and rounded, so a
  // string default of "12" returns 12.
  return ok ? std::atof(answer.c_str()) : double(Real_RoundToInt32(std::atof(defaultText.c_str())));
}

int32_t GetStringAsync(const char* prompt, const ScriptValue& initial) {
  return AsyncDialog_Input(Caption(), prompt, RoundedDefault(initial));
}

// Anything but two texts shows nothing and leaves the result alone.
void GetLoginAsync(arg::Result result, arg::Count count, const ScriptValue& user, const ScriptValue& password) {
  // The count is tested first, so the types of arguments that the script left out are not looked
  // at.
  if (count != 2 || !user.IsString() || !password.IsString()) return;
  // Taking arg::Result instead of returning a value is what lets the early exit above leave the
  // script's result untouched.
  Return(result, AsyncDialog_Login(ReadText(user), ReadText(password)));
}

// GetStringAsync stands behind two names here, so a change to it alters both get_integer_async and
// get_string_async.
const NamedBuiltin kDialogBuiltins[] = {
    Bind<ShowMessage>("show_message"),
    Bind<ShowQuestion>("show_question"),
    Bind<ShowMessageAsync>("show_message_async"),
    Bind<ShowQuestionAsync>("show_question_async"),
    Bind<ShowError>("show_error"),
    Bind<GetInteger>("get_integer"),
    Bind<GetStringAsync>("get_integer_async"),
    Bind<GetString>("get_string"),
    Bind<GetStringAsync>("get_string_async"),
    Bind<GetLoginAsync>("get_login_async"),
};

// ---- File dialogs ---------------------------------------------------------------

// The chosen path, absolute, or nothing after Cancel. The dialog runs in
// another process, so the working directory never moves.
std::optional<std::string> FileDialog(DialogKind kind, const char* filter, const char* fileName,
                                      const char* directory, const char* title) {
  DialogRequest q;
  q.kind = kind;
  q.filter = filter;
  // q.text carries the suggested name and q.value the directory. The name is cut to 259 bytes;
  // substr leaves a shorter one whole.
  q.text = std::string(fileName).substr(0, 259);
  q.value = directory;
  q.caption = title;
  DialogAnswer a = Dialog_Run(q);
  // An accepted dialog with an empty text counts as Cancel, so an empty path does not reach
  // Path_Absolute.
  if (!a.ok || a.text.empty()) return std::nullopt;
  return Path_Absolute(a.text);
}

// Asks only when the call gave exactly its texts; the chosen file may then
// be read or written.
std::string ChooseFile(DialogKind kind, bool asked, const char* filter, const char* fileName, const char* directory,
                       const char* title) {
  // This stays empty both for a call with the wrong arguments and after Cancel, and the script
  // sees an empty string in either case.
  std::optional<std::string> path;
  if (asked) path = FileDialog(kind, filter, fileName, directory, title);
  if (path) {
    // Access is granted for the same absolute string that the script receives. An open dialog asks
    // for read access and a save dialog for write access.
    if (kind == DialogKind::kOpenFile)
      LoadSave_AllowRead(*path);
    else
      LoadSave_AllowWrite(*path);
  }
  // This runs even when no dialog was shown, so a call with the wrong arguments clears the input
  // as well.
  IO_Clear();
  return path ? *path : std::string();
}

template <DialogKind Kind>
std::string FileName(arg::Count count, const ScriptValue& filter, const ScriptValue& fileName) {
  // There is no conversion of a wrong argument: a number in place of a text, or a third argument,
  // gives an empty result without a dialog.
  const bool asked = count == 2 && filter.IsString() && fileName.IsString();
  // The texts are read whatever asked says, but ChooseFile uses them only when it is true. The two
  // empty strings stand for the directory and title that this form does not take.
  return ChooseFile(Kind, asked, ReadText(filter), ReadText(fileName), "", "");
}

template <DialogKind Kind>
std::string FileNameExt(arg::Count count, const ScriptValue& filter, const ScriptValue& fileName,
                        const ScriptValue& directory, const ScriptValue& title) {
  // All four texts are required together; a script that has no directory or title to give must
  // pass an empty string or use the two-argument form.
  const bool asked = count == 4 && filter.IsString() && fileName.IsString() && directory.IsString() &&
                     title.IsString();
  return ChooseFile(Kind, asked, ReadText(filter), ReadText(fileName), ReadText(directory), ReadText(title));
}

// Opening and saving share their code. The template argument picks the dialog and, through
// ChooseFile, the kind of access granted, so the name and the DialogKind must agree.
const NamedBuiltin kFileDialogBuiltins[] = {
    Bind<FileName<DialogKind::kOpenFile>>("get_open_filename"),
    Bind<FileName<DialogKind::kSaveFile>>("get_save_filename"),
    Bind<FileNameExt<DialogKind::kOpenFile>>("get_open_filename_ext"),
    Bind<FileNameExt<DialogKind::kSaveFile>>("get_save_filename_ext"),
};

// ---- Splash screens and shown media ---------------------------------------------

// Nothing is shown on this platform; the back ends always succeed.
bool Splash_ShowVideo(const char*, bool) { return true; }
bool Splash_ShowImage(const char*, int) { return true; }
bool Splash_ShowText(const char*, int) { return true; }

// A video loops for any positive loop argument.
void ShowVideo(const char* file, double loop) {
  if (!Splash_ShowVideo(file, loop > 0))
    Error_ReportRuntime(ErrorSeverity::kError, "Video file not found (or name too long).");
  IO_Clear();
}
void ShowImage(const char* file, arg::Rounded delay) {
  if (!Splash_ShowImage(file, delay)) Error_ReportRuntime(ErrorSeverity::kError, "Image file not found.");
  IO_Clear();
}
void ShowText(const char* file, arg::Rounded delay) {
  if (!Splash_ShowText(file, delay)) Error_ReportRuntime(ErrorSeverity::kError, "Text file not found.");
  IO_Clear();
}

// Only the file and the last argument matter: no window shows anything here.
void ShowImageIn(const char* file, Unused, arg::Rounded delay) { ShowImage(file, delay); }
// The Unused parameter holds the second argument's place; without it, loop would be filled from
// that argument instead of the third.
void ShowVideoIn(const char* file, Unused, double loop) { ShowVideo(file, loop); }
void ShowTextIn(const char* file, Unused, Unused, arg::Rounded delay) { ShowText(file, delay); }

// One empty body serves the settings that take a single argument. splash_set_size takes two and
// needs its own.
void SplashSetting(Unused) {}
void SplashSetSize(Unused, Unused) {}

// The splash_show names bind the two-argument functions directly, while the show names go through
// the In forms, which skip the arguments between the file and the last one.
const NamedBuiltin kSplashBuiltins[] = {
    Bind<SplashSetting>("splash_set_caption"),
    Bind<SplashSetting>("splash_set_fullscreen"),
    Bind<SplashSetting>("splash_set_border"),
    Bind<SplashSetSize>("splash_set_size"),
    Bind<SplashSetting>("splash_set_adapt"),
    Bind<SplashSetting>("splash_set_top"),
    Bind<SplashSetting>("splash_set_color"),
    Bind<SplashSetting>("splash_set_main"),
    Bind<SplashSetting>("splash_set_scale"),
    Bind<SplashSetting>("splash_set_cursor"),
    Bind<SplashSetting>("splash_set_interrupt"),
    Bind<SplashSetting>("splash_set_stop_key"),
    Bind<SplashSetting>("splash_set_stop_mouse"),
    Bind<ShowVideo>("splash_show_video"),
    Bind<ShowImage>("splash_show_image"),
    Bind<ShowText>("splash_show_text"),
    Bind<ShowImageIn>("show_image"),
    Bind<ShowVideoIn>("show_video"),
    Bind<ShowTextIn>("show_text"),
};

// ---- What this platform does not have -------------------------------------------

void Say(const char* text) { g_OutputConsole->Output("%s", text); }

// The functions from here on keep a script running when it calls something absent: they print a
// line and return a neutral value. Those that would have opened a window also clear the input, as
// if it had just closed.
void ShowInfo() {
  Say("show_info(str) not supported\n");
  IO_Clear();
}
double LoadInfo(Unused) {
  Say("load_info(str) not supported\n");
  return 0;
}
// The answer is 1, the same value that show_message gives, whichever button texts were passed.
double ShowMessageExt(Unused, Unused, Unused, Unused) {
  Say("show_message_ext(str,but1,but2,but3) not impleneted\n");
  IO_Clear();
  return 1;
}
// The styling calls from here to MessageCaption store nothing, so later dialogs look the same.
// They would open no window, which is why none of them clears the input.
void MessageBackground(Unused) { Say("message_background(back) not impleneted\n"); }
void MessageButton(Unused) { Say("message_button(spr) not impleneted\n"); }
void MessageAlpha(Unused) { Say("message_alpha(alpha) not impleneted\n"); }
void MessageTextFont(Unused, Unused, Unused, Unused) {
  Say("message_text_font(name,size,color,style) not impleneted\n");
}
void MessageButtonFont(Unused, Unused, Unused, Unused) {
  Say("message_button_font(name,size,color,style) not impleneted\n");
}
void MessageInputFont(Unused, Unused, Unused, Unused) {
  Say("message_input_font(name,size,color,style) not impleneted\n");
}
void MessageMouseColour(Unused) { Say("message_mouse_color(col) not impleneted\n"); }
void MessageInputColour(Unused) { Say("message_input_color(col) not impleneted\n"); }
void MessagePosition(Unused, Unused) { Say("message_position(x,y) not impleneted\n"); }
void MessageSize(Unused, Unused) { Say("message_size(w,h)not impleneted\n"); }
void MessageCaption(Unused, Unused) { Say("message_caption(show,str) not impleneted\n"); }
// The result is 0 whatever default the script passed, since the arguments are not read.
double ShowMenu(Unused, Unused) {
  Say("show_menu(str,default) not implemented.\n");
  IO_Clear();
  return 0;
}
double ShowMenuPos(Unused, Unused, Unused, Unused) {
  Say("show_menu_pos(X,Y,str,default) not implemented.\n");
  IO_Clear();
  return 0;
}
// As with the menus, the caller's default is not handed back: get_color answers 0 for any
// argument.
double GetColour(Unused) {
  Say("get_color(def) is not implemented\n");
  IO_Clear();
  return 0;
}
// The empty string is a literal, so the returned pointer stays valid after the call.
const char* GetDirectory(Unused) {
  Say("get_directory(dname) not implemented.\n");
  IO_Clear();
  return "";
}
const char* GetDirectoryAlt(Unused, Unused) {
  Say("get_directory_alt(capt,root) not implemented.\n");
  IO_Clear();
  return "";
}

const NamedBuiltin kMessageBuiltins[] = {
    Bind<ShowInfo>("show_info"),
    Bind<LoadInfo>("load_info"),
    Bind<ShowMessageExt>("show_message_ext"),
    Bind<MessageBackground>("message_background"),
    Bind<MessageButton>("message_button"),
    Bind<MessageAlpha>("message_alpha"),
    Bind<MessageTextFont>("message_text_font"),
    Bind<MessageButtonFont>("message_button_font"),
    Bind<MessageInputFont>("message_input_font"),
    Bind<MessageMouseColour>("message_mouse_color"),
    Bind<MessageInputColour>("message_input_color"),
    Bind<MessagePosition>("message_position"),
    Bind<MessageSize>("message_size"),
    Bind<MessageCaption>("message_caption"),
    Bind<ShowMenu>("show_menu"),
    Bind<ShowMenuPos>("show_menu_pos"),
    Bind<GetColour>("get_color"),
    Bind<GetDirectory>("get_directory"),
    Bind<GetDirectoryAlt>("get_directory_alt"),
};

}  // namespace

// The spans point at constant arrays that live as long as the program, so a caller may keep them
// and has nothing to free.
std::span<const NamedBuiltin> Input_DialogBuiltins() { return kDialogBuiltins; }
std::span<const NamedBuiltin> Input_FileDialogBuiltins() { return kFileDialogBuiltins; }
std::span<const NamedBuiltin> Input_SplashBuiltins() { return kSplashBuiltins; }
std::span<const NamedBuiltin> Input_MessageBuiltins() { return kMessageBuiltins; }
