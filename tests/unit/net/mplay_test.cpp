// The legacy multiplayer built-ins: no transport, fixed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/mplay.h"
#include "runner/reset.h"
#include "unit/ds/ds_call.h"

using dstest::CallArgs;
using dstest::Value;

namespace {

// The base set-up runs first, then the built-ins are initialised, so each test can call them by
// name through CallArgs.
class MPlay : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitDPlayFunctions();
  }
};

TEST_F(MPlay, EveryBuiltinGivesItsFixedAnswer) {
  struct Answer {
    const char* name;
    std::vector<Value> args;
    // Compared only in rows without a text. The value -12345 is what the result holds before the
    // call, so finding it afterwards shows that the built-in wrote no result, which is different
    // from answering 0.
    double real;  // when text is null; -12345: the result is left alone
    const char* text;
  };
  const Answer answers[] = {
      {"mplay_init_ipx", {}, 0, nullptr},
      {"mplay_init_tcpip", {"127.0.0.1"}, 0, nullptr},
      {"mplay_init_modem", {"", ""}, 0, nullptr},
      {"mplay_init_serial", {1, 2, 3, 4, 5}, 0, nullptr},
      {"mplay_connect_status", {}, 0, nullptr},
      {"mplay_end", {}, -12345, nullptr},
      {"mplay_session_create", {"s", 4, "me"}, 0, nullptr},
      {"mplay_session_find", {}, 0, nullptr},
      {"mplay_session_name", {0.0}, 0, ""},
      {"mplay_session_join", {0.0, "me"}, 0, nullptr},
      {"mplay_session_status", {}, 0, nullptr},
      {"mplay_session_end", {}, -12345, nullptr},
      {"mplay_player_find", {}, 0, nullptr},
      {"mplay_player_name", {0.0}, 0, ""},
      {"mplay_player_id", {0.0}, 0, nullptr},
      {"mplay_data_write", {0.0, 1}, 0, nullptr},
      {"mplay_data_read", {0.0}, 0, nullptr},
      {"mplay_data_mode", {1}, -12345, nullptr},
      {"mplay_message_send", {"someone", 1, "hi"}, 0, nullptr},
      {"mplay_message_send_guaranteed", {0.0, 1, 2}, 0, nullptr},
      {"mplay_message_receive", {"someone"}, 0, nullptr},
      {"mplay_message_id", {}, 0, nullptr},
      {"mplay_message_value", {}, 0, nullptr},
      {"mplay_message_player", {}, 0, nullptr},
      {"mplay_message_name", {}, 0, "(unknown)"},
      {"mplay_message_count", {0.0}, 0, nullptr},
      {"mplay_message_clear", {0.0}, -12345, nullptr},
      {"mplay_ipaddress", {}, 0, ""},
  };
  for (const Answer& a : answers) {
    dstest::Called r = CallArgs(a.name, a.args);
    EXPECT_EQ(r.error, "") << a.name;
    // Tests the pointer, not the length: an empty text still means the answer must be a string,
    // while nullptr means it must be a number.
    if (a.text) {
      EXPECT_TRUE(r.IsString()) << a.name;
      EXPECT_EQ(r.Text(), a.text) << a.name;
    } else {
      EXPECT_FALSE(r.IsString()) << a.name;
      EXPECT_EQ(r.Real(), a.real) << a.name;
    }
  }
  // The 28 rows above plus mplay_session_mode, which has its own test because it keeps state. A
  // built-in added to the list changes this count, a reminder to give it a row.
  EXPECT_EQ(MPlay_Builtins().size(), 29u);
}

TEST_F(MPlay, SessionModeIsKeptUntilTheReset) {
  dstest::Called r = CallArgs("mplay_session_mode", {Value(1)});
  EXPECT_EQ(r.Real(), -12345);
  EXPECT_TRUE(MPlay_SessionMode());
  // Any nonzero value is not enough to turn the mode on: 0.5 turns off what the 1 before it had
  // set.
  CallArgs("mplay_session_mode", {Value(0.5)});
  EXPECT_FALSE(MPlay_SessionMode());
  CallArgs("mplay_session_mode", {Value(2)});
  Runner_ResetState();
  EXPECT_FALSE(MPlay_SessionMode());
}

}  // namespace
