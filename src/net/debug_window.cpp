/*
 * Draws the debugger's own window with ImGui and turns what the user does in it into calls on a
 * CDebugForm. Drawing mostly reads the form and collects orders; Debug_DrawWindow carries these
 * out after the frame has ended, so the lists being drawn do not change underneath. Scripted
 * orders take the same path but run before the frame. One global state holds the form, the pending
 * query and the script. A closed form is parked there and destroyed at the end of the draw, since
 * the close may come from one of its own commands.
 */
#include "net/debug_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/debugger.h"
#include "platform/clipboard.h"
#include "platform/debug_ui.h"
#include "script/console.h"
#include "script/convert.h"

namespace {
// Also the ImGui identity of the main window, because DrawMain passes it to Begin.
constexpr const char* kTitle = "Tarnwicke Debugger";
constexpr int kWindowWidth = 1000, kWindowHeight = 720;
// The answer field of the input query.
constexpr size_t kAnswerBytes = 1024;

// What an order can ask for. A new entry needs its case in Carry, and a row in the name table of
// ReadScript if scripts are to use it.
enum class Command {
  Run,
  Pause,
  Step,
  Restart,
  Stop,
  AddWatch,
  ChangeWatch,
  DeleteWatch,
  ClearWatches,
  SelectWatch,
  ShowGlobals,
  ShowLocals,
  ShowInstances,
  ShowMessages,
  Hide,
  Fps,
  Activate,
  Copy,
  Close,
};

// A command with its arguments, whose meaning depends on the command: `number` is a watch index
// for SelectWatch, a window record for Hide and Activate, and on or off for Fps. `row` is read for
// Activate alone.
struct Order {
  explicit Order(Command c, std::string t = {}, int n = 0, int r = 0)
      : command(c), text(std::move(t)), number(n), row(r) {}
  Command command;
  std::string text;
  int number = 0;
  int row = 0;
};

// The "Run" menu's items, also the toolbar's first buttons.
constexpr struct {
  const char* label;
  Command command;
} kRunCommands[] = {{"Run", Command::Run},
                    {"Pause", Command::Pause},
                    {"Step", Command::Step},
                    {"Restart", Command::Restart},
                    {"Stop", Command::Stop}};

// The input query: which command asks, its caption and prompt.
struct Query {
  // Set by Ask and cleared by DrawQuery as it opens the popup, so one request opens it once.
  bool wanted = false;
  Command command = Command::AddWatch;
  // Borrowed, not copied: it must outlive the popup, which string literals do. It is also the
  // popup's ImGui identity.
  const char* caption = "";
  char answer[kAnswerBytes] = {};
};

struct WindowState {
  std::unique_ptr<CDebugForm> form;
  // A form closed while its own command ran goes at the end of the draw.
  std::unique_ptr<CDebugForm> closed;
  // Kept apart from the form so that it outlives it: each new form is built from it, and
  // Debug_ResetWindow carries it over.
  DebugRunControl control;
  Query query;
  // Whether a child window has been given its place since it was last shown. While this is true,
  // the user's own moves are left alone.
  bool placed[kDebugInfoWindows] = {};
  // Test hooks: the frame count of the window, the scripted orders and the
  // texts of each frame.
  int64_t frame = 0;
  // Says that reading was tried, not that a script was found, so the environment is looked at once
  // until a reset.
  bool scriptRead = false;
  std::vector<std::pair<int64_t, Order>> script;
  size_t scriptNext = 0;
  // Points at a local list of Debug_DrawWindow while a frame is drawn and is null otherwise, which
  // turns Note into a no-op.
  std::vector<std::string>* texts = nullptr;
};
WindowState g_window;

void Note(const std::string& text) {
  if (g_window.texts) g_window.texts->push_back(text);
}

void Label(const std::string& text) {
  ImGui::TextUnformatted(text.c_str());
  Note(text);
}

// A button, noted with its centre in the window's pixels.
bool Button(const char* label) {
  const bool pressed = ImGui::Button(label);
  if (g_window.texts) {
    // ImGui reports the rectangle of the last item, so this must come right after the button.
    // Corners at x 10 and 50 give a centre of 30.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    Note(std::string("[") + label + "] at " + std::to_string(Real_ToInt32((a.x + b.x) / 2)) + "," +
         std::to_string(Real_ToInt32((a.y + b.y) / 2)));
  }
  return pressed;
}

// TARNWICKE_DEBUG_COMMANDS: one order a line, "FRAME COMMAND [TEXT]", carried
// out at that frame of the window as if chosen in it ("close" as the close
// button: the next pass of the event pump takes it).
void ReadScript() {
  g_window.scriptRead = true;
  const char* path = std::getenv("TARNWICKE_DEBUG_COMMANDS");
  if (!path || !*path) return;
  static constexpr struct {
    const char* name;
    Command command;
  } kNames[] = {{"run", Command::Run},
                {"pause", Command::Pause},
                {"step", Command::Step},
                {"restart", Command::Restart},
                {"stop", Command::Stop},
                {"add", Command::AddWatch},
                {"change", Command::ChangeWatch},
                {"delete", Command::DeleteWatch},
                {"clear", Command::ClearWatches},
                {"select", Command::SelectWatch},
                {"globals", Command::ShowGlobals},
                {"locals", Command::ShowLocals},
                {"instances", Command::ShowInstances},
                {"messages", Command::ShowMessages},
                {"hide", Command::Hide},
                {"fps", Command::Fps},
                {"close", Command::Close}};
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    char name[32] = {};
    long long frame = 0;
    int used = 0;
    // Two conversions, frame and name, are enough; a line with fewer is skipped. `used` ends up
    // behind the blanks after the name: for "12 add x" it is 7, so the text is "x". The width 31
    // leaves room for the NUL in `name`.
    if (std::sscanf(line.c_str(), "%lld %31s %n", &frame, name, &used) < 2) continue;
    for (const auto& n : kNames) {
      // A name that is not in the table matches no entry, and its line is dropped without a
      // message.
      if (std::strcmp(n.name, name) != 0) continue;
      Order order{n.command, line.substr(size_t(used))};
      // Each order gets both readings of its text: "select 2" has number 2, and text that is no
      // number gives 0. For fps the number is then replaced by 1 for exactly "on" and 0 for
      // anything else.
      order.number = std::atoi(order.text.c_str());
      if (n.command == Command::Fps) order.number = order.text == "on";
      // Orders stay in file order and are not sorted. Debug_DrawWindow stops at the first one
      // whose frame is still to come, so a line for frame 5 placed after one for frame 10 waits
      // until frame 10.
      g_window.script.emplace_back(frame, order);
    }
  }
}

// TARNWICKE_DEBUG_TEXTS: every frame appends "frame N" and the texts the
// window drew in it, one a line.
void WriteTexts(const std::vector<std::string>& texts) {
  static const char* path = std::getenv("TARNWICKE_DEBUG_TEXTS");
  if (!path || !*path) return;
  // Opened for appending and closed again each frame, so the file is complete up to the last frame
  // drawn.
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "frame %lld\n", static_cast<long long>(g_window.frame));
    for (const std::string& t : texts) std::fprintf(f, "%s\n", t.c_str());
    std::fclose(f);
  }
}

// Only notes the request. The popup is opened by DrawQuery, because ImGui ties a popup to the ID
// stack at the call, and inside a menu or window that differs from the place where the popup is
// begun.
void Ask(Command command, const char* caption, const std::string& fallback) {
  g_window.query.wanted = true;
  g_window.query.command = command;
  g_window.query.caption = caption;
  // An expression longer than the field is cut to 1023 characters and the NUL.
  std::snprintf(g_window.query.answer, sizeof g_window.query.answer, "%s", fallback.c_str());
}

// Shows the query while it is open and turns its answer into an order for the command that asked.
// Cancel adds no order.
void DrawQuery(std::vector<Order>* orders) {
  Query& q = g_window.query;
  if (q.wanted) {
    ImGui::OpenPopup(q.caption);
    q.wanted = false;
  }
  if (!ImGui::BeginPopupModal(q.caption, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  Label(q.command == Command::ShowLocals ? "Please provide the instance id or object name."
                                         : "Please type in the expression");
  // Focus is given just as the popup appears; doing it in each frame would keep pulling it back
  // from the buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##answer", q.answer, sizeof q.answer, ImGuiInputTextFlags_EnterReturnsTrue);
  // The button stands first so that it is drawn in each frame: with `entered` in front, Enter
  // would skip the call and OK would be missing from that frame.
  if (Button("OK") || entered) {
    orders->push_back(Order{q.command, q.answer});
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (Button("Cancel")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void DrawMenus(CDebugForm& form, std::vector<Order>* orders) {
  if (!ImGui::BeginMenuBar()) return;
  if (ImGui::BeginMenu("Run")) {
    for (const auto& item : kRunCommands)
      if (ImGui::MenuItem(item.label)) orders->push_back(Order{item.command});
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Watch")) {
    if (ImGui::MenuItem("Add")) Ask(Command::AddWatch, "Provide an expression", "");
    if (ImGui::MenuItem("Change")) {
      const int s = form.SelectedWatch();
      // With no watch selected, or an index past the list, the command does nothing. The check
      // also protects the index into Watches() below.
      if (s >= 0 && s < int(form.Watches().size()))
        Ask(Command::ChangeWatch, "Provide an expression.", form.Watches()[size_t(s)].expression);
    }
    if (ImGui::MenuItem("Delete")) orders->push_back(Order{Command::DeleteWatch});
    if (ImGui::MenuItem("Clear")) orders->push_back(Order{Command::ClearWatches});
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Tools")) {
    if (ImGui::MenuItem("Show Global Variables")) orders->push_back(Order{Command::ShowGlobals});
    if (ImGui::MenuItem("Show Instance Variables")) Ask(Command::ShowLocals, "Showing Local Variables.", "");
    if (ImGui::MenuItem("Show Instances")) orders->push_back(Order{Command::ShowInstances});
    if (ImGui::MenuItem("Show Messages")) orders->push_back(Order{Command::ShowMessages});
    ImGui::EndMenu();
  }
  ImGui::EndMenuBar();
}

// The wheel over a list moves its selection by a row: `towards` is the
// direction of a turn towards the user.
int WheelStep(int towards) {
  // Looks at the current ImGui window, so the call must stand between that window's begin and end.
  if (!ImGui::IsWindowHovered()) return 0;
  const float wheel = ImGui::GetIO().MouseWheel;
  // The size of the turn is ignored: a frame moves the selection by one row at most. With
  // `towards` 1, a negative wheel value gives 1 and a positive one -1.
  return wheel < 0 ? towards : wheel > 0 ? -towards : 0;
}

void DrawMain(CDebugForm& form, std::vector<Order>* orders) {
  // FirstUseEver makes this a starting place only; later moves and sizes by the user are kept.
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(440, 560), ImGuiCond_FirstUseEver);
  Note("== " + std::string(kTitle) + " ==");
  ImGui::Begin(kTitle, nullptr, ImGuiWindowFlags_MenuBar);
  DrawMenus(form, orders);
  for (const auto& t : kRunCommands) {
    if (Button(t.label)) orders->push_back(Order{t.command});
    ImGui::SameLine();
  }
  // Ends the row, since the loop leaves a SameLine pending after its last button.
  ImGui::NewLine();
  if (Button("Add Watch")) Ask(Command::AddWatch, "Provide an expression", "");
  ImGui::SameLine();
  if (Button("Change Watch")) {
    const int s = form.SelectedWatch();
    if (s >= 0 && s < int(form.Watches().size()))
      Ask(Command::ChangeWatch, "Provide an expression.", form.Watches()[size_t(s)].expression);
  }
  ImGui::SameLine();
  if (Button("Delete Watch")) orders->push_back(Order{Command::DeleteWatch});
  ImGui::SameLine();
  if (Button("Clear Watches")) orders->push_back(Order{Command::ClearWatches});
  ImGui::Separator();
  const DebugStatus& s = form.Status();
  Label("Room Speed: " + std::to_string(s.room_speed));
  Label("FPS: " + std::to_string(s.fps));
  Label("Num Tex Swaps: " + std::to_string(s.tex_swaps));
  Label("Num Vertex Batches: " + std::to_string(s.vertex_batches));
  Label("inst: " + std::to_string(s.instances));
  // The id is optional; without one the label stays, with nothing after the colon.
  Label("mouse id: " + (s.mouse_id ? std::to_string(*s.mouse_id) : std::string()));
  // The checkbox flips this copy. The form itself changes when the Fps order is carried out after
  // the frame.
  bool fps = form.FpsVisible();
  Note(std::string("Display FPS: ") + (fps ? "on" : "off"));
  if (ImGui::Checkbox("Display FPS", &fps)) orders->push_back(Order{Command::Fps, {}, fps ? 1 : 0});
  ImGui::Separator();
  // Scrolling by wheel is off because the wheel moves the selection here.
  ImGui::BeginChild("watches", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollWithMouse);
  if (ImGui::BeginTable("watch list", 2, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Expression");
    ImGui::TableSetupColumn("Value");
    ImGui::TableHeadersRow();
    const auto& watches = form.Watches();
    for (size_t i = 0; i < watches.size(); ++i) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // The rows share the label "##watch", so the index is what tells them apart for ImGui.
      ImGui::PushID(int(i));
      const bool selected = form.SelectedWatch() == int(i);
      if (ImGui::Selectable("##watch", selected, ImGuiSelectableFlags_SpanAllColumns))
        orders->push_back(Order{Command::SelectWatch, {}, int(i)});
      ImGui::PopID();
      ImGui::SameLine();
      Note(std::string("watch ") + watches[i].expression + " = " + watches[i].value.value_or(""));
      ImGui::TextUnformatted(watches[i].expression.c_str());
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(watches[i].value.value_or("").c_str());
    }
    ImGui::EndTable();
  }
  // The sum is passed on without a range check: selection 0 and a step of -1 give an order for
  // watch -1, so SelectWatch has to cope with such numbers.
  if (const int step = WheelStep(-1))
    orders->push_back(Order{Command::SelectWatch, {}, form.SelectedWatch() + step});
  // The key counts while the list has the focus, so Delete typed into the query does not remove a
  // watch. The `false` turns off key repeat.
  if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false))
    orders->push_back(Order{Command::DeleteWatch});
  ImGui::EndChild();
  ImGui::End();
}

// One row of a child window's list; a double click acts on it.
void DrawRow(DebugInfoWindow& r, int record, size_t i, std::vector<Order>* orders) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(int(i));
  if (ImGui::Selectable("##row", r.selected == int(i),
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
    // The selection is written to the record at once, as it changes no rows; acting on the row
    // waits as an order.
    r.selected = int(i);
    if (ImGui::IsMouseDoubleClicked(0)) orders->push_back(Order{Command::Activate, {}, record, int(i)});
  }
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::TextUnformatted(r.rows[i][0].c_str());
  // Each row must hold at least `columns` cells, as there is no check here.
  for (int c = 1; c < r.columns; ++c) {
    ImGui::TableSetColumnIndex(c);
    ImGui::TextUnformatted(r.rows[i][size_t(c)].c_str());
  }
}

// Draws one shown child window and writes its place back to the record. Orders carry the record's
// index, not a pointer to it.
void DrawChild(CDebugForm& form, int record, std::vector<Order>* orders) {
  DebugInfoWindow& r = form.Record(record);
  static constexpr const char* kTitles[] = {"Globals", "Instances", "Messages"};
  // The fixed windows take their title by index, so kTitles must follow the order of the record
  // numbers; windows for locals bring their own caption.
  const std::string title = record < kDebugFirstLocalsWindow ? std::string(kTitles[record]) : r.caption;
  if (!g_window.placed[record]) {
    g_window.placed[record] = true;
    // Widened to 64 bits before subtracting, so edges far apart cannot overflow. A width of zero
    // or less means no place is stored yet, and the default below is used.
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    if (width > 0) {
      ImGui::SetNextWindowPos(ImVec2(float(r.left), float(r.top)));
      ImGui::SetNextWindowSize(ImVec2(float(width), float(std::max<int64_t>(height, 40))));
    } else {
      // Beside the main window, shifted for each child already shown.
      const float k = float(form.VisibleChildren() - 1);
      // Each further child is shifted right by 8 and down by 32: the third one shown has k = 2 and
      // opens at (464, 64).
      ImGui::SetNextWindowPos(ImVec2(448 + 8 * k, 32 * k));
      ImGui::SetNextWindowSize(ImVec2(360, 300));
    }
  }
  Note("== " + title + " ==");
  bool open = true;
  // ImGui takes the identity from the part after "###", so a caption can change without the window
  // being treated as a new one.
  ImGui::Begin((title + "###child" + std::to_string(record)).c_str(), &open);
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  // Stored in each frame, so that a window hidden and shown again comes back where it was.
  r.left = Real_ToInt32(pos.x);
  r.top = Real_ToInt32(pos.y);
  r.right = Real_ToInt32(double(pos.x) + size.x);
  r.bottom = Real_ToInt32(double(pos.y) + size.y);
  if (!open) orders->push_back(Order{Command::Hide, {}, record});
  if (record == kDebugMessagesWindow) {
    const auto& messages = form.Messages();
    // Notes the whole list before the clipper runs, so the text file also holds messages scrolled
    // out of sight.
    if (g_window.texts)
      for (const DebugMessage& m : messages) Note("  " + m.text);
    // Only the rows in sight are laid out: the list may be long.
    ImGuiListClipper clipper;
    clipper.Begin(int(messages.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ImGui::PushID(i);
        // The selection changes right here rather than through an order; a held Ctrl is passed
        // along for the form to interpret.
        if (ImGui::Selectable("##message", messages[size_t(i)].selected))
          form.SelectMessage(size_t(i), ImGui::GetIO().KeyCtrl);
        ImGui::SameLine();
        ImGui::TextUnformatted(messages[size_t(i)].text.c_str());
        ImGui::PopID();
      }
    }
    if (ImGui::IsWindowFocused() && ImGui::GetIO().KeyCtrl &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false))
      orders->push_back(Order{Command::Copy});
  } else if (ImGui::BeginTable("rows", r.columns, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    if (g_window.texts) {
      for (const auto& row : r.rows) {
        std::string line = "  " + row[0];
        for (int c = 1; c < r.columns; ++c) line += " | " + row[size_t(c)];
        Note(line);
      }
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(r.rows.size()));
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) DrawRow(r, record, size_t(i), orders);
    ImGui::EndTable();
    if (const int step = WheelStep(1); step && !r.rows.empty())
      r.selected = std::clamp(r.selected + step, 0, int(r.rows.size()) - 1);
  }
  ImGui::End();
}

void Draw(CDebugForm& form, std::vector<Order>* orders) {
  DrawMain(form, orders);
  for (int i = 0; i < kDebugInfoWindows - 1; ++i) {
    if (form.Record(i).visible) {
      DrawChild(form, i, orders);
    } else {
      // Forgets the placing of a hidden window, so the stored place is applied anew when it is
      // next shown.
      g_window.placed[i] = false;
    }
  }
  // Outside the other windows, so that opening and beginning the popup happen at the same ID level
  // whichever menu or button asked.
  DrawQuery(orders);
}

void CloseForm() {
  if (!g_window.form) return;
  g_window.form->Close();
  DebugUi_Close();
  // Moved, not destroyed: a command of this form may still be running further up the call stack.
  // `form` is null from here on, so Debug_WindowExists already answers false.
  g_window.closed = std::move(g_window.form);
}

// The one place where orders reach the form, for scripted and drawn ones alike. A command can
// close the form, so the callers check after each order that it is still the current one.
void Carry(CDebugForm& form, const Order& o) {
  switch (o.command) {
    case Command::Run: form.CommandRun(); break;
    case Command::Pause: form.CommandPause(); break;
    case Command::Step: form.CommandStep(); break;
    case Command::Restart: form.CommandRestart(); break;
    case Command::Stop: form.CommandStop(); break;
    case Command::AddWatch: form.AddWatch(o.text); break;
    case Command::ChangeWatch: form.ChangeWatch(o.text); break;
    case Command::DeleteWatch: form.DeleteWatch(); break;
    case Command::ClearWatches: form.ClearWatches(); break;
    case Command::SelectWatch: form.SelectWatch(o.number); break;
    case Command::ShowGlobals: form.ShowWindow(kDebugGlobalsWindow); break;
    case Command::ShowLocals: form.ShowLocals(o.text); break;
    case Command::ShowInstances: form.ShowWindow(kDebugInstancesWindow); break;
    case Command::ShowMessages: form.ShowWindow(kDebugMessagesWindow); break;
    case Command::Hide: form.HideWindow(o.number); break;
    case Command::Fps: form.SetFpsVisible(o.number != 0); break;
    case Command::Activate: form.ActivateRow(o.number, o.row); break;
    case Command::Copy: Clipboard_SetText(form.CopyText()); break;
    // Only posts the request; the form is closed in a later Debug_DrawWindow, once
    // DebugUi_CloseRequested reports it.
    case Command::Close: DebugUi_PostClose(); break;
  }
}
}  // namespace

bool Debug_WindowExists() { return g_window.form != nullptr; }

void Debug_AddMessage(const char* text) {
  // Without a window the message is dropped, not kept for later; a null text is added as an empty
  // message.
  if (g_window.form) g_window.form->AddMessage(text ? text : "");
}

void Debug_RefreshWindow() {
  if (g_window.form) g_window.form->Refresh();
}

// Just stores the control. It is handed over when a form is built, so set it before
// Debug_CreateWindow.
void Debug_SetRunControl(const DebugRunControl& control) { g_window.control = control; }

void Debug_CreateWindow() {
  if (g_window.form) return;
  std::string error;
  // The platform window must open before a form is made. On failure `form` stays null, and the
  // other calls here treat the debugger as closed.
  if (!DebugUi_Open(kTitle, kWindowWidth, kWindowHeight, &error)) {
    g_DebugConsole->Output("The debug window cannot be opened: %s\n", error.c_str());
    return;
  }
  g_window.form = std::make_unique<CDebugForm>(g_window.control);
  g_window.form->Create();
  for (bool& p : g_window.placed) p = false;
}

void Debug_CloseWindow() { CloseForm(); }

// One pass of the window: close request, scripted orders, drawing, then the orders the drawing
// gave. It has to be called repeatedly, also after a close, because it frees the closed form.
void Debug_DrawWindow() {
  if (!g_window.scriptRead) ReadScript();
  if (g_window.form && DebugUi_CloseRequested()) CloseForm();
  if (!g_window.form) {
    g_window.closed.reset();
    return;
  }
  // Counted before the script is compared, so an order for frame 1 runs in the first frame. Passes
  // without a form do not count.
  ++g_window.frame;
  std::vector<Order> orders;
  for (;
       g_window.scriptNext < g_window.script.size() && g_window.script[g_window.scriptNext].first <= g_window.frame;
       ++g_window.scriptNext)
    orders.push_back(g_window.script[g_window.scriptNext].second);
  // Scripted orders come before the frame is drawn, so it shows their effect.
  CDebugForm* form = g_window.form.get();
  for (const Order& o : orders) {
    // An order that closed the form ends the rest of the batch. The old form stays alive in
    // `closed`, so `form` can still be compared and the running command can return.
    if (g_window.form.get() != form) break;
    Carry(*form, o);
  }
  orders.clear();
  if (g_window.form.get() == form && DebugUi_BeginFrame()) {
    std::vector<std::string> texts;
    if (std::getenv("TARNWICKE_DEBUG_TEXTS")) g_window.texts = &texts;
    Draw(*form, &orders);
    // Cleared before `texts` goes out of scope, so later notes cannot reach a dead list.
    g_window.texts = nullptr;
    DebugUi_EndFrame();
    WriteTexts(texts);
  }
  for (const Order& o : orders) {
    if (g_window.form.get() != form) break;
    Carry(*form, o);
  }
  // No command of the form is running at this point, so one closed during this pass can be
  // destroyed.
  g_window.closed.reset();
}

void Debug_ResetWindow() {
  g_window.form.reset();
  g_window.closed.reset();
  DebugUi_Close();
  const DebugRunControl control = g_window.control;
  // Sets the frame count and the script back too, so the next draw reads the script file again
  // from its start.
  g_window = WindowState{};
  g_window.control = control;
}
