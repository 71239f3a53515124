// Store, advertising and social built-ins give a desktop's answers, and the
// purchase maps have one owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ds/store.h"
#include "services/store.h"
#include "unit/ds/ds_call.h"
#include "unit/line_console.h"

using dstest::Call;
using dstest::CallArgs;
using dstest::Value;

namespace {

class Store : public dstest::DSWorld {
 protected:
  void SetUp() override {
    DSWorld::SetUp();
    InitStoreFunctions();
    InitWin8Functions();
  }
  // The store gives up its maps and its list before the base class takes its world down.
  // Store_Reset also returns the store to its state before activation, so no test starts with
  // another's purchase maps.
  void TearDown() override {
    Store_Reset();
    DSWorld::TearDown();
  }
};

// One call and what it must give. A non-null text makes the row a text check and its real is then
// ignored; a null text means the result must be a number equal to real.
struct Answer {
  const char* name;
  std::vector<Value> args;
  double real;        // the real result, when text is null
  const char* text;   // the text result
  const char* error;  // what is reported, "" for nothing
};

TEST_F(Store, EveryServiceAnswersAsADesktop) {
  const char* kCount = "Illegal argument count";
  const char* kType = "Illegal argument type";
  const char* kSlot = "Illegal advertising slot number";
  // A reported error does not change the answer: the failing rows still expect 0 or the empty
  // text. The slot rows mark the range, with 4 accepted and 5 and -1 refused. For
  // analytics_event_ext the arguments after the first go in string, number pairs: a leftover
  // "extra" passes without a report, 1 before "k" is reported as malformed, and a first argument
  // that is no string gives the empty text with no report.
  const Answer answers[] = {
      {"ads_enable", {1, 2, 3}, 0, nullptr, ""},
      {"ads_enable", {1, "2", 3}, 0, nullptr, kType},
      {"Vesk_EnableAds", {1, 2, 3, 4, 5}, 0, nullptr, ""},
      {"ads_disable", {4}, 0, nullptr, ""},
      {"ads_disable", {5}, 0, nullptr, kSlot},
      {"ads_disable", {-0.9}, 0, nullptr, ""},  // truncated to slot 0
      {"Vesk_DisableAds", {}, 0, nullptr, kCount},
      {"ads_move", {0.0, 0.0, -1}, 0, nullptr, kSlot},
      {"ads_move", {0.0, 0.0, 2}, 0, nullptr, ""},
      {"ads_get_display_width", {7}, 0, nullptr, kSlot},
      {"ads_get_display_height", {1}, 0, nullptr, ""},
      {"ads_event", {"x"}, 0, nullptr, ""},
      {"ads_interstitial_available", {}, 0, nullptr, ""},
      {"shop_leave_rating", {"a", "b", "c", "d"}, 0, nullptr, ""},
      {"Vesk_LeaveRating", {"a", "b", 3, "d"}, 0, nullptr, kType},
      {"clickable_add", {1, 2, 3, 4, 5, 6}, 0, nullptr, ""},
      {"openfeint_accept_challenge", {}, 0, "", ""},
      {"Vesk_OF_AcceptChallenge", {}, 0, "", ""},
      {"openfeint_send_result", {1.6, 2}, 0, nullptr, ""},
      {"device_ios_get_imagename", {}, -1, nullptr, ""},
      {"Vesk_GetPictureSprite", {}, -1, nullptr, ""},
      {"iap_store_status", {}, 0, "Not Available", ""},
      {"iap_product_status", {"gold"}, 0, "Unavailable", ""},
      {"iap_event_queue", {}, -1, nullptr, ""},
      {"iap_acquire", {"gold"}, 0, nullptr, ""},
      {"iap_product_details", {"gold", 1}, 0, nullptr, ""},
      {"iap_restore_all", {}, 0, nullptr, ""},
      {"facebook_status", {}, 0, "IDLE", ""},
      {"facebook_login", {1}, 0, nullptr, ""},
      {"facebook_user_id", {}, 0, "", ""},
      {"facebook_accesstoken", {}, 0, "", ""},
      {"kestrelbankLogin", {"u", "p"}, 0, "", ""},
      {"kestrelbankIsLoaded", {}, 0, "", ""},
      {"immersion_play_effect", {3}, 0, nullptr, ""},
      {"analytics_event", {"e"}, 0, "", ""},
      {"analytics_event_ext", {"e", "k", 1, "extra"}, 0, "", ""},
      {"analytics_event_ext", {"e", 1, "k"}, 0, "", "malformed analytics parameter must be string, number pair"},
      {"analytics_event_ext", {3, 1, "k"}, 0, "", ""},
  };
  // Calls arrive with the result zeroed.
  for (const Answer& a : answers) {
    // A built-in that never writes its result reads as the number 0 here, so it is the text rows
    // and the -1 rows that prove a result was set.
    dstest::Called r = CallArgs(a.name, a.args, 0);
    if (a.text) {
      EXPECT_TRUE(r.IsString()) << a.name;
      EXPECT_EQ(r.Text(), a.text) << a.name;
    } else {
      EXPECT_FALSE(r.IsString()) << a.name;
      EXPECT_EQ(r.Real(), a.real) << a.name;
    }
    // An expected error is looked for as a part of the message, which may say more around it; with
    // none expected the message must be empty.
    if (*a.error) EXPECT_NE(r.error.find(a.error), std::string::npos) << a.name << ": " << r.error;
    else EXPECT_EQ(r.error, "") << a.name;
  }
}

TEST_F(Store, PhoneAndTabletBuiltinsSayTheyAreNotSupported) {
  LineConsole console;
  tagIConsole* const saved = g_DebugConsole;
  // The global console points at a local object until the end of the test, so it must be put back
  // before returning. The checks in between are EXPECTs, which carry on after a failure; an ASSERT
  // would leave the function with the pointer dangling.
  g_DebugConsole = &console;
  struct Line {
    const char* name;
    std::vector<Value> args;
    const char* line;
  };
  const char* kPhone = "Windows Phone functionality not supported on this platform";
  const Line lines[] = {
      {"winphone_tile_count", {3}, kPhone},
      {"winphone_tile_count", {"3"}, "incorrect arguments to winphone_tile_count( count )"},
      {"winphone_tile_title", {"t"}, kPhone},
      {"winphone_tile_front_image_wide", {1}, "incorrect arguments to winphone_tile_front_image_wide( filename )"},
      {"winphone_tile_wide_content", {"c", 1}, kPhone},
      {"winphone_tile_wide_content",
       {"c", "1"},
       "incorrect arguments to winphone_tile_wide_content( content, index )"},
      {"winphone_tile_cycle_images", {"a", "b"}, kPhone},
      {"win8_share_text", {"a", "b", "c"}, "Windows8 functionality not supported"},
      {"win8_livetile_notification_end", {}, "Windows8 functionality not supported"},
  };
  for (const Line& l : lines) {
    // Cleared for each row, so the comparison below sees the output of one call and fails on a
    // second line as well as on a wrong one.
    console.text.clear();
    dstest::Called r = CallArgs(l.name, l.args, 0);
    EXPECT_EQ(r.Real(), 0) << l.name;
    EXPECT_EQ(console.text, std::string(l.line) + "\n") << l.name;
  }
  // One of the two right is enough for the kind; the usage line comes anyway.
  EXPECT_EQ(Call("winphone_tile_wide_content", {"c", "1"}).error, "");
  // Here neither argument has its right kind, the content being a number and the index a text, so
  // the error is raised.
  EXPECT_NE(Call("winphone_tile_wide_content", {1, "1"}).error.find("Illegal argument type"), std::string::npos);
  // Two file names are accepted in the table above; ten are too many.
  EXPECT_NE(CallArgs("winphone_tile_cycle_images", std::vector<Value>(10, Value("f")))
                .error.find("Illegal argument count"),
            std::string::npos);
  g_DebugConsole = saved;
}

TEST_F(Store, PurchaseMapsExistOnlyAfterActivation) {
  // Asking for either map before activation gives -1 and must not create one, which the unchanged
  // count shows.
  const int before = DS_LiveCount(eDS_Map);
  EXPECT_EQ(Call("iap_status").Real(), -1);
  EXPECT_EQ(Call("iap_files_purchased").Real(), -1);
  EXPECT_EQ(DS_LiveCount(eDS_Map), before);

  // Activation returns the id of the purchased-files map, the same one iap_files_purchased gives
  // afterwards.
  const double purchased = Call("iap_activate", {"products"}).Real();
  EXPECT_EQ(Call("iap_files_purchased").Real(), purchased);
  const double status = Call("iap_status").Real();
  EXPECT_GE(status, 0);
  EXPECT_EQ(Call("ds_map_find_value", {status, "status"}).Text(), "Not Available");
  // The count covers every map one activation makes, the status and purchased maps included, so a
  // change to what activation builds has to change this number. Maps are counted from the earlier
  // figure, while the list count is absolute and relies on no list existing before.
  EXPECT_EQ(DS_LiveCount(eDS_Map), before + 130);
  EXPECT_EQ(DS_LiveCount(eDS_List), 1);
}

TEST_F(Store, ActivatingAgainReplacesTheMapsInsteadOfLeakingThem) {
  Call("iap_activate", {0.0});
  // The first activation sets the level that later ones must keep. If the old set were left
  // behind, twenty more rounds at 130 maps each would add 2600.
  const int maps = DS_LiveCount(eDS_Map), lists = DS_LiveCount(eDS_List);
  for (int i = 0; i < 20; ++i) Call("iap_activate", {0.0});
  EXPECT_EQ(DS_LiveCount(eDS_Map), maps);
  EXPECT_EQ(DS_LiveCount(eDS_List), lists);

  // A map the game destroyed and whose id now names the game's own map is
  // left alone.
  const double status = Call("iap_status").Real();
  Call("ds_map_destroy", {status});
  const double mine = Call("ds_map_create").Real();
  // The rest of the test depends on the freed id being handed out again. With a different id the
  // store would have no reason to touch the game's map, and its survival would show nothing.
  ASSERT_EQ(mine, status);
  Call("ds_map_add", {mine, "key", 1});
  Call("iap_activate", {0.0});
  EXPECT_EQ(Call("ds_map_find_value", {mine, "key"}).Real(), 1);
  // The game's map still holds the old id, so the new status map has to get another.
  EXPECT_NE(Call("iap_status").Real(), mine);

  Store_Reset();
  EXPECT_EQ(Store_StatusMap(), -1);
  EXPECT_EQ(Call("ds_map_find_value", {mine, "key"}).Real(), 1);
  // Only the game's own map outlives the reset; the store's maps and its list are gone.
  EXPECT_EQ(DS_LiveCount(eDS_Map), 1);
  EXPECT_EQ(DS_LiveCount(eDS_List), 0);
}

}  // namespace
