// Advertising, rating, purchases, social networks, banners, haptics and
// analytics on a desktop, where none of these services exists. Arguments
// are still checked as a device build checks them, so a game's mistakes
// show here too.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ds/list.h"
#include "ds/map.h"
#include "ds/store.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"
#include "services/store.h"

namespace {

using arg::Count;
using arg::Truncated;
using arg::Unused;

// ---- Advertising and rating -----------------------------------------------

constexpr int32_t kAdSlots = 5;

// Slots 0 to 4 pass, while -1 or 5 raises the error. The handlers below drop the returned value,
// since the check is the only thing they do.
bool SlotFits(int32_t slot) {
  if (slot >= 0 && slot < kAdSlots) return true;
  Error_ReportRuntime(ErrorSeverity::kError, "Illegal advertising slot number");
  return false;
}

void AdsEnable(Truncated, Truncated, Truncated) {}
void VeskEnableAds(double, double, double, double, double) {}
void AdsDisable(Truncated slot) { SlotFits(slot); }
// The old name was registered without arguments on the handler that wants
// one, so every call is miscounted.
void VeskDisableAds() { Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count"); }
// The slot is the third argument here; the two before it are converted but not looked at.
void AdsMove(Truncated, Truncated, Truncated slot) { SlotFits(slot); }
// Serves both the width and the height query, which differ only in the name they are bound to.
void AdsDisplaySize(Truncated slot) { SlotFits(slot); }
void LeaveRating(const char*, const char*, const char*, const char*) {}

// The digit in a name is the number of parameters, so one empty body can stand behind many
// built-ins of the same arity. A new table row needs the handler whose digit matches its argument
// count. The bodies return void, so the script's result is whatever Bind gives for such a
// function.
void Zero0() {}
void Zero1(Unused) {}
void Zero2(Unused, Unused) {}
void Zero3(Unused, Unused, Unused) {}
void Zero4(Unused, Unused, Unused, Unused) {}
void Zero5(Unused, Unused, Unused, Unused, Unused) {}
void Zero6(Unused, Unused, Unused, Unused, Unused, Unused) {}
void Zero7(Unused, Unused, Unused, Unused, Unused, Unused, Unused) {}
void Zero8(Unused, Unused, Unused, Unused, Unused, Unused, Unused, Unused) {}
// These return a string literal, which lives as long as the program, so no caller has anything to
// free.
const char* Empty0() { return ""; }
const char* Empty1(Unused) { return ""; }
const char* Empty2(Unused, Unused) { return ""; }
double NoPicture() { return -1; }

// ---- In-app purchase -------------------------------------------------------

// What iap_activate made. The store owns them: activating again replaces
// them instead of leaving the earlier ones in the container tables.
struct Owned {
  // Kept beside the id because both DS_Get and DS_Destroy need the kind to find the container.
  DSKind kind = eDS_Map;
  int32_t id = -1;
  // Tells the container made here from a later one that was given the same id.
  uint64_t serial = 0;
};

// Together with the status map, the list and the purchased map, one activation makes 1 + 1 + 128 +
// 1 = 131 containers.
constexpr int kProductMaps = 128;

// The two ids repeat entries of the list below, so that the built-ins can return them without a
// search. They stay as recorded even if a script destroys the maps.
struct Purchases {
  int32_t status = -1;
  int32_t purchased = -1;
  // Everything Make created since the last reset, in order of creation. A container missing from
  // here would outlive the next activation.
  std::vector<Owned> made;
};
Purchases g_purchases;

// Creates a container, enters it in the container tables and records it for DestroyMade. Any kind
// other than eDS_Map gives a list, so a further kind needs its own branch. The cast gives both
// arms of the conditional the same pointer type.
int32_t Make(DSKind kind) {
  DSContainer* c = kind == eDS_Map ? static_cast<DSContainer*>(new CDS_HashMap) : new CDS_List;
  const uint64_t serial = c->Serial();
  const int32_t id = DS_Add(kind, c);
  g_purchases.made.push_back({kind, id, serial});
  return id;
}

// Only what is still the same container goes: a script may have destroyed
// one and its id may name a container of the game's own by now.
void DestroyMade() {
  // Suppose id 7 was recorded with serial 40, the script destroyed it, and the game's own map then
  // received id 7 with serial 55. The lookup finds a container, but 55 is not 40, so the game's
  // map stays.
  for (const Owned& o : g_purchases.made) {
    DSContainer* c = DS_Get(o.kind, o.id);
    if (c && c->Serial() == o.serial) DS_Destroy(o.kind, o.id);
  }
  // Puts both ids back to -1 and empties the list, so a second call in a row finds nothing to do.
  g_purchases = Purchases{};
}

// DestroyMade has to run first: it goes through the whole list and then wipes g_purchases, so
// after the Make calls it would destroy the new containers as well. The script gets the id of the
// purchased map, the same one iap_files_purchased returns later.
double IapActivate(Unused) {
  DestroyMade();
  g_purchases.status = Make(eDS_Map);
  // The ids of this list and of the product maps are recorded only for cleaning up; no built-in
  // here returns them.
  Make(eDS_List);
  for (int i = 0; i < kProductMaps; ++i) Make(eDS_Map);
  g_purchases.purchased = Make(eDS_Map);
  return g_purchases.purchased;
}

// Activation leaves the status map empty; the text is put in when the script asks for it. Before
// activation the id is -1, so nothing is written and the script receives -1.
double IapStatus() {
  if (g_purchases.status >= 0) DS_MapAddString(g_purchases.status, "status", "Not Available");
  return g_purchases.status;
}
// Gives -1 until iap_activate has run, and afterwards the id that call returned.
double IapFilesPurchased() { return g_purchases.purchased; }
const char* IapStoreStatus() { return "Not Available"; }
const char* IapProductStatus(Unused) { return "Unavailable"; }
// No purchase event queue exists on the desktop.
double IapEventQueue() { return -1; }
std::optional<double> IapRestoreAll() { return std::nullopt; }

// ---- Social network --------------------------------------------------------

const char* FacebookStatus() { return "IDLE"; }

// ---- Phone tiles and tablet features ----------------------------------------

constexpr const char* kNoPhone = "Windows Phone functionality not supported on this platform\n";

// Body shared by the tile built-ins that take one argument. The count is tested first, so the
// value is examined only when exactly one argument was passed. WantText then picks the type: a
// string given to winphone_tile_count fails IsReal and prints the usage line. Both outcomes are
// console output only, with no script error.
template <const char* Usage, bool WantText>
void Tile(Count count, const ScriptValue& value) {
  const bool right = count == 1 && (WantText ? value.IsString() : value.IsReal());
  g_DebugConsole->Output("%s", right ? kNoPhone : Usage);
}

// A string literal cannot be a template argument, so each use first defines a named array for the
// usage text and then a pointer to the Tile instance that uses it. For winphone_tile_title the
// text becomes "incorrect arguments to winphone_tile_title( title )".
#define TW_TILE(name, args, text)                                               \
  constexpr char k_##name[] = "incorrect arguments to " #name "( " args " )\n"; \
  constexpr auto name = Tile<k_##name, text>;
// The last macro argument is WantText: true where the tile takes a string, false where it takes a
// number, as for the count and the background colour.
TW_TILE(winphone_tile_title, "title", true)
TW_TILE(winphone_tile_count, "count", false)
TW_TILE(winphone_tile_back_title, "title", true)
TW_TILE(winphone_tile_back_content, "content", true)
TW_TILE(winphone_tile_back_content_wide, "content", true)
TW_TILE(winphone_tile_front_image, "filename", true)
TW_TILE(winphone_tile_front_image_small, "filename", true)
TW_TILE(winphone_tile_front_image_wide, "filename", true)
TW_TILE(winphone_tile_back_image, "filename", true)
TW_TILE(winphone_tile_back_image_wide, "filename", true)
TW_TILE(winphone_tile_background_color, "color", false)
TW_TILE(winphone_tile_icon_image, "filename", true)
TW_TILE(winphone_tile_small_icon_image, "filename", true)
TW_TILE(winphone_tile_small_background_image, "filename", true)
#undef TW_TILE

void TileWideContent(Count count, const ScriptValue& content, const ScriptValue& index) {
  // The count comes first in the condition, so the types matter only once both arguments were
  // passed.
  if (count == 2 && content.IsString() && index.IsReal()) {
    g_DebugConsole->Output("%s", kNoPhone);
    return;
  }
  g_DebugConsole->Output("incorrect arguments to winphone_tile_wide_content( content, index )\n");
  // The tiles with one argument stop at the usage line, whereas a wrong count here is also raised
  // as a script error. The else allows at most one error per call.
  if (count != 2) Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count");
  else if (!content.IsString() && !index.IsReal())
    Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument type");
}

constexpr int kMostCycleImages = 9;

void TileCycleImages(arg::Rest files) {
  // The lower bound must stand before files[0], which would otherwise be read from an empty list.
  // Only the first name is checked for its type. Nine files pass, a tenth leads to the usage line
  // and the error.
  if (files.count >= 1 && files.count <= kMostCycleImages && files[0].IsString()) {
    g_DebugConsole->Output("%s", kNoPhone);
    return;
  }
  g_DebugConsole->Output(
      "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count");
}

// Has the raw handler signature, so that a single function can serve every row of the tablet
// table. It touches none of its parameters and therefore writes no result; the script sees what
// the caller had prepared.
void NoWin8(ScriptValue*, CObjInstance*, CObjInstance*, int, ScriptValue*) {
  g_DebugConsole->Output("Windows8 functionality not supported\n");
}

// ---- Haptics and analytics ---------------------------------------------------

void ImmersionPlay(Count count, arg::Rounded) {
  // Only a call without arguments is reported. With one or more, nothing happens and the value is
  // ignored.
  if (count < 1) Error_Report(ErrorSeverity::kError, "Too few arguments to immersion_play()");
}

const char* AnalyticsEvent(Count, const ScriptValue&) { return ""; }

// Expects an event name followed by string and number pairs. A missing name, or one that is not a
// string, ends the call without a message; only a malformed pair is reported. The result is the
// empty string on every path.
const char* AnalyticsEventExt(arg::Rest args) {
  if (args.count < 1 || !args[0].IsString()) return "";
  // The division drops an unpaired last argument. With 6 arguments, (6 - 1) / 2 gives 2 pairs at
  // indexes 1 to 4, and index 5 is never examined. A name alone gives 0 pairs.
  const int pairs = (args.count - 1) / 2;
  for (int p = 0; p < pairs; ++p) {
    // Pair p has its string at 1 + 2p and its number at 2 + 2p, so pair 1 is at 3 and 4. The first
    // bad pair ends the loop, which limits a call to one error.
    if (!args[1 + 2 * p].IsString() || !args[2 + 2 * p].IsReal()) {
      Error_Report(ErrorSeverity::kError, "malformed analytics parameter must be string, number pair");
      return "";
    }
  }
  return "";
}

// Passes Checked() as the second template argument of Bind; rows written with plain Bind keep its
// default. Changing a row from one form to the other changes how it is bound, not just how it
// looks.
#define TW_CHECKED(F, name) Bind<F, Checked()>(name)

// Both Store_Builtins and InitStoreFunctions read this table, so one new row reaches both.
// Handlers may repeat, but each script name should stand here once.
const NamedBuiltin kStoreBuiltins[] = {
    // Advertising, badges, banners and rating.
    TW_CHECKED(VeskEnableAds, "Vesk_EnableAds"),
    Bind<VeskDisableAds>("Vesk_DisableAds"),
    TW_CHECKED(LeaveRating, "Vesk_LeaveRating"),
    TW_CHECKED(AdsEnable, "ads_enable"),
    TW_CHECKED(AdsDisable, "ads_disable"),
    TW_CHECKED(AdsMove, "ads_move"),
    TW_CHECKED(AdsDisplaySize, "ads_get_display_width"),
    TW_CHECKED(AdsDisplaySize, "ads_get_display_height"),
    TW_CHECKED(Zero1, "ads_event"),
    TW_CHECKED(Zero1, "ads_event_preload"),
    Bind<Zero0>("ads_interstitial_available"),
    Bind<Zero0>("ads_interstitial_display"),
    Bind<Zero1>("ads_engagement_available"),
    Bind<Zero1>("ads_engagement_active"),
    Bind<Zero1>("ads_engagement_launch"),
    Bind<Zero2>("ads_setup"),
    Bind<Zero1>("ads_set_reward_callback"),
    TW_CHECKED(LeaveRating, "shop_leave_rating"),
    Bind<Zero5>("playhaven_add_notification_badge"),
    Bind<Zero4>("playhaven_position_notification_badge"),
    Bind<Zero0>("playhaven_hide_notification_badge"),
    Bind<Zero0>("playhaven_update_notification_badge"),
    Bind<Zero0>("pocketchange_display_shop"),
    Bind<Zero0>("pocketchange_display_reward"),
    Bind<Zero6>("clickable_add"),
    Bind<Zero8>("clickable_add_ext"),
    Bind<Zero4>("clickable_change"),
    Bind<Zero5>("clickable_change_ext"),
    Bind<Zero1>("clickable_delete"),
    Bind<Zero1>("clickable_exists"),
    // Picture selection.
    TW_CHECKED(NoPicture, "Vesk_SelectPicture"),
    TW_CHECKED(NoPicture, "Vesk_GetPictureSprite"),
    TW_CHECKED(NoPicture, "device_ios_get_imagename"),
    TW_CHECKED(NoPicture, "device_ios_get_image"),
    // Social gaming.
    TW_CHECKED(Zero0, "Vesk_OF_StartDashboard"),
    TW_CHECKED(Zero3, "Vesk_OF_SendChallenge"),
    TW_CHECKED(Zero1, "Vesk_OF_SendInvite"),
    TW_CHECKED(Zero3, "Vesk_OF_SendSocial"),
    TW_CHECKED(Zero1, "Vesk_OF_SetURL"),
    TW_CHECKED(Empty0, "Vesk_OF_AcceptChallenge"),
    TW_CHECKED(Zero2, "Vesk_OF_SendChallengeResult"),
    TW_CHECKED(Zero0, "openfeint_start"),
    TW_CHECKED(Zero3, "openfeint_send_challenge"),
    TW_CHECKED(Zero1, "openfeint_send_invite"),
    TW_CHECKED(Zero3, "openfeint_send_social"),
    TW_CHECKED(Zero1, "openfeint_set_url"),
    TW_CHECKED(Empty0, "openfeint_accept_challenge"),
    TW_CHECKED(Zero2, "openfeint_send_result"),
    // In-app purchase.
    Bind<IapActivate>("iap_activate"),
    Bind<IapStatus>("iap_status"),
    Bind<Zero1>("iap_acquire"),
    Bind<Zero1>("iap_consume"),
    Bind<Zero2>("iap_product_details"),
    Bind<IapFilesPurchased>("iap_files_purchased"),
    Bind<Zero1>("iap_is_purchased"),
    Bind<Zero2>("iap_product_files"),
    Bind<IapStoreStatus>("iap_store_status"),
    Bind<IapProductStatus>("iap_product_status"),
    Bind<Zero1>("iap_is_downloaded"),
    Bind<IapRestoreAll>("iap_restore_all"),
    Bind<IapEventQueue>("iap_event_queue"),
    // Social network.
    Bind<Zero0>("facebook_init"),
    TW_CHECKED(Zero1, "facebook_login"),
    Bind<FacebookStatus>("facebook_status"),
    TW_CHECKED(Zero4, "facebook_graph_request"),
    TW_CHECKED(Zero3, "facebook_dialog"),
    TW_CHECKED(Zero7, "facebook_post_message"),
    TW_CHECKED(Zero5, "facebook_send_invite"),
    TW_CHECKED(Zero0, "facebook_logout"),
    TW_CHECKED(Empty0, "facebook_user_id"),
    TW_CHECKED(Empty0, "facebook_accesstoken"),
    Bind<Zero1>("facebook_launch_offerwall"),
    // Analytics.
    Bind<AnalyticsEvent>("analytics_event"),
    Bind<AnalyticsEventExt>("analytics_event_ext"),
    // Phone tiles.
    Bind<winphone_tile_title>("winphone_tile_title"),
    Bind<winphone_tile_count>("winphone_tile_count"),
    Bind<winphone_tile_back_title>("winphone_tile_back_title"),
    Bind<winphone_tile_back_content>("winphone_tile_back_content"),
    Bind<winphone_tile_back_content_wide>("winphone_tile_back_content_wide"),
    Bind<winphone_tile_front_image>("winphone_tile_front_image"),
    Bind<winphone_tile_front_image_small>("winphone_tile_front_image_small"),
    Bind<winphone_tile_front_image_wide>("winphone_tile_front_image_wide"),
    Bind<winphone_tile_back_image>("winphone_tile_back_image"),
    Bind<winphone_tile_back_image_wide>("winphone_tile_back_image_wide"),
    Bind<winphone_tile_background_color>("winphone_tile_background_color"),
    Bind<winphone_tile_icon_image>("winphone_tile_icon_image"),
    Bind<winphone_tile_small_icon_image>("winphone_tile_small_icon_image"),
    Bind<winphone_tile_small_background_image>("winphone_tile_small_background_image"),
    Bind<TileWideContent>("winphone_tile_wide_content"),
    Bind<TileCycleImages>("winphone_tile_cycle_images"),
    // The online-account stubs.
    Bind<Empty2>("kestrelbankLogin"),
    Bind<Empty2>("kestrelbankSave"),
    Bind<Empty1>("kestrelbankLoad"),
    Bind<Empty0>("kestrelbankIsLoggedIn"),
    Bind<Empty0>("kestrelbankIsLoaded"),
    // Haptics.
    Bind<ImmersionPlay>("immersion_play_effect"),
    Bind<Zero0>("immersion_stop"),
};

#undef TW_CHECKED

// The rows differ only in the name and in the number handed to BindRaw, since they share one
// handler.
const NamedBuiltin kWin8Builtins[] = {
    BindRaw("win8_livetile_tile_notification", NoWin8, 4),
    BindRaw("win8_livetile_tile_clear", NoWin8, 0),
    BindRaw("win8_livetile_badge_notification", NoWin8, 1),
    BindRaw("win8_livetile_badge_clear", NoWin8, 0),
    BindRaw("win8_livetile_queue_enable", NoWin8, 1),
    BindRaw("win8_appbar_enable", NoWin8, 1),
    BindRaw("win8_appbar_add_element", NoWin8, 6),
    BindRaw("win8_appbar_remove_element", NoWin8, 1),
    BindRaw("win8_share_image", NoWin8, 3),
    BindRaw("win8_share_screenshot", NoWin8, 2),
    BindRaw("win8_share_file", NoWin8, 3),
    BindRaw("win8_share_url", NoWin8, 3),
    BindRaw("win8_share_text", NoWin8, 3),
    BindRaw("win8_settingscharm_add_entry", NoWin8, 2),
    BindRaw("win8_settingscharm_add_html_entry", NoWin8, 3),
    BindRaw("win8_settingscharm_add_xaml_entry", NoWin8, 4),
    BindRaw("win8_settingscharm_set_xaml_property", NoWin8, 4),
    BindRaw("win8_settingscharm_get_xaml_property", NoWin8, 3),
    BindRaw("win8_settingscharm_remove_entry", NoWin8, 1),
    BindRaw("win8_search_enable", NoWin8, 1),
    BindRaw("win8_search_disable", NoWin8, 0),
    BindRaw("win8_search_add_suggestions", NoWin8, 1),
    BindRaw("win8_device_touchscreen_available", NoWin8, 0),
    BindRaw("win8_secondarytile_pin", NoWin8, 8),
    BindRaw("win8_secondarytile_delete", NoWin8, 1),
    BindRaw("win8_secondarytile_badge_notification", NoWin8, 2),
    BindRaw("win8_livetile_notification_begin", NoWin8, 1),
    BindRaw("win8_livetile_notification_secondary_begin", NoWin8, 2),
    BindRaw("win8_livetile_notification_expiry", NoWin8, 1),
    BindRaw("win8_livetile_notification_tag", NoWin8, 1),
    BindRaw("win8_livetile_notification_text_add", NoWin8, 1),
    BindRaw("win8_livetile_notification_image_add", NoWin8, 1),
    BindRaw("win8_livetile_notification_end", NoWin8, 0),
};

}  // namespace

// The span refers to a constant table that lasts for the whole program, so callers may keep it.
std::span<const NamedBuiltin> Store_Builtins() { return kStoreBuiltins; }
void InitStoreFunctions() { BuiltinFamily_Register(kStoreBuiltins); }
std::span<const NamedBuiltin> Store_Win8Builtins() { return kWin8Builtins; }
void InitWin8Functions() { BuiltinFamily_Register(kWin8Builtins); }

// An id from here is no proof that the map still exists, because a script may have destroyed it
// since activation.
int32_t Store_StatusMap() { return g_purchases.status; }
int32_t Store_PurchasedMap() { return g_purchases.purchased; }
// Without an earlier activation the list is empty and nothing is destroyed. Afterwards both
// getters above return -1 again.
void Store_Reset() { DestroyMade(); }
