// A played-back step's mouse taken through arbitrary view mappings and
// window geometry, and room points back to the window: no undefined
// arithmetic or conversion, whatever the positions, ports and scales
// (the ends of the int range, NaN and infinities included).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_reader.h"
#include "graphics/view_mapping.h"
#include "input/input_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input starts with the mapping, then one step record (short records
  // are padded with zeros).
  FuzzReader r{data, size};
  ViewGeometry g;
  g.letterboxX = r.Take<int32_t>();
  g.letterboxY = r.Take<int32_t>();
  g.screenWidth = r.Take<int32_t>();
  g.screenHeight = r.Take<int32_t>();
  g.clientWidth = r.Take<int32_t>();
  g.clientHeight = r.Take<int32_t>();
  g.portScaleX = r.Take<float>();
  g.portScaleY = r.Take<float>();
  g.hasRoom = r.Take<uint8_t>() & 1;
  g.roomWidth = r.Take<int32_t>();
  g.roomHeight = r.Take<int32_t>();
  ViewMapping m;
  const int views = r.Take<uint8_t>() % 9;
  for (int i = 0; i < views; ++i) {
    ViewMappingRecord& v = m.records[r.Take<uint8_t>() % kViewMappings];
    if (!v.active) ++m.activeCount;
    v.active = 1;
    v.viewX = r.Take<float>();
    v.viewY = r.Take<float>();
    v.viewWidth = r.Take<float>();
    v.viewHeight = r.Take<float>();
    v.portX = r.Take<float>();
    v.portY = r.Take<float>();
    v.portWidth = r.Take<float>();
    v.portHeight = r.Take<float>();
    v.angle = r.Take<float>();
  }
  uint8_t record[kIORecordFrameSize] = {};
  std::memcpy(record, r.data, r.size < sizeof record ? r.size : sizeof record);
  InputState step;
  IO_DecodeFrame(record, step);

  int x = 0, y = 0;
  ViewMapping_WindowToRoom(m, g, step.mouse_x, step.mouse_y, &x, &y);
  for (int n = 0; n < kViewMappings; ++n) {
    int vx = x, vy = y, wx = 0, wy = 0;
    ViewMapping_WindowToView(m, g, n, step.mouse_x, step.mouse_y, &vx, &vy);
    ViewMapping_RoomToWindow(m, n, float(vx), float(vy), &wx, &wy);
  }
  return 0;
}
