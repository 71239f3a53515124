// A current room with a physics world (0.1 m a pixel, gravity 10 down,
// speed 30) for the physics tests, torn down with every world and joint.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "physics/physics_world.h"
#include "unit/world_reset.h"

class PhysicsRoomTest : public RoomWorldTest {
 protected:
  void SetUp() override {
    RoomWorldTest::SetUp();
    Physics_InstallHooks();
    NewRoom(30);
  }
  void TearDown() override {
    g_Run.room = nullptr;
    room_.reset();
    Physics_Reset();
    RoomWorldTest::TearDown();
  }
  // A fresh current room at the speed, with its world.
  void NewRoom(int32_t speed) {
    if (room_) Physics_DestroyWorld(room_.get());
    room_ = std::make_unique<CGameRoom>();
    room_->physics_world = true;
    room_->pixels_to_metres = 0.1f;
    room_->gravity_y = 10;
    room_->speed = speed;
    g_Run.room = room_.get();
    world_ = Physics_World(room_.get());
    ASSERT_NE(world_, nullptr);
  }
  CObjInstance* Make(float x, float y) { return room_->CreateInstance(x, y, -1); }

  std::unique_ptr<CGameRoom> room_;
  RoomWorld* world_ = nullptr;
};
