// Calling the drawing group's built-ins by name as an instance of a room,
// over the recording device and images loaded from a tw-pack description.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/script/builtins_call.h"

class GraphicCallTest : public RoomWorldTest {
 protected:
  void SetUp() override {
    RoomWorldTest::SetUp();
    GraphicsState_Reset(&device_);
    Textures_Reset();
    DrawState_Reset();
    device_.captureVertices = true;
    Graphics_SetViewRect(0, 0, 640, 480);
    InitGraphicFunctions();
    room_.width = 64;
    room_.height = 48;
    g_Run.room = &room_;
    self_ = room_.CreateInstance(0, 0, Object_Add());
  }
  void TearDown() override {
    room_.DeleteAllInstances();
    room_.ClearTiles();
    g_Run.room = nullptr;
    Textures_Reset();
    DrawState_Reset();
    GraphicsState_Clear();
    RoomWorldTest::TearDown();
  }

  Outcome Call(const std::string& name, std::initializer_list<CallArg> args = {}) {
    std::vector<ScriptValue> values(args.size());
    size_t i = 0;
    for (const CallArg& a : args) ScriptValue_Copy(&values[i++], &a.value);
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name << " is not registered";
    Outcome out;
    Error_ResetForTests();  // a fatal report would silence the next
    Error_ClearOccurred();
    testing::internal::CaptureStdout();  // reports reach the output console
    FunctionRegistry_Call(index, self_, self_, &out.result, int(values.size()), values.data());
    testing::internal::GetCapturedStdout();
    out.reported = Error_Occurred();
    if (out.reported) out.report = Error_LastText();
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    return out;
  }

  // The message of a report, without the frame around it.
  static std::string Message(const Outcome& out) {
    const std::string& r = out.report;
    const size_t start = r.find(":\n\n\n");
    if (start == std::string::npos) return r;
    const size_t end = r.find("\n#", start + 4);
    return r.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
  }

  // The real result of a call that reports nothing.
  double Real(const std::string& name, std::initializer_list<CallArg> args = {}) {
    Outcome out = Call(name, args);
    EXPECT_FALSE(out.reported) << name << ": " << out.report;
    return out.Real();
  }

  gfx::RecordingDevice device_;
  CGameRoom room_;
  ImageChunks images_;
  CObjInstance* self_ = nullptr;
};
