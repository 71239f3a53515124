// What the steam_ built-ins call, once Steam is up: each answers as its
// built-in does.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "script/value.h"

// Statistics and achievements: 0 until the statistics have arrived.
double SteamStats_SetAchievement(const char* name);
double SteamStats_ClearAchievement(const char* name);
double SteamStats_GetAchievement(const char* name);
double SteamStats_SetInt(const char* name, int32_t value);
double SteamStats_SetFloat(const char* name, float value);
double SteamStats_UpdateAvgRate(const char* name, float count, double length);
double SteamStats_GetInt(const char* name);
double SteamStats_GetFloat(const char* name);
double SteamStats_ResetAll(bool achievementsToo);
double SteamStats_Ready();

// Leaderboards: 1 or 0, and a download's request id or -1.
double SteamLeaderboard_Create(const std::string& name, int32_t sort, int32_t display);
double SteamLeaderboard_Upload(const std::string& name, int32_t score);
double SteamLeaderboard_Download(const std::string& name, int32_t kind, int32_t start, int32_t end);

// Cloud files.
double SteamCloud_EnabledForApp();
double SteamCloud_EnabledForAccount();
double SteamCloud_Persisted(const char* name);
double SteamCloud_QuotaTotal();
double SteamCloud_QuotaFree();
double SteamCloud_Write(const char* name, const std::string& data, int32_t size);
double SteamCloud_WriteFile(const char* name, const std::string& localName);
std::optional<std::string> SteamCloud_Read(const char* name);
double SteamCloud_Delete(const char* name);
double SteamCloud_Exists(const char* name);
double SteamCloud_Size(const char* name);
double SteamCloud_Share(const char* name);
double SteamWorkshop_Publish(const std::string& file, const std::string& preview, const std::string& title,
                             const std::string& description);

// Overlay, screenshots and the user.
double SteamOverlay_Activate(int32_t dialog);
double SteamOverlay_Enabled();
double SteamOverlay_Activated();
std::string SteamUser_PersonaName();
double SteamScreenshot_Requested();
double SteamScreenshot_Send(const std::string& file, int32_t width, int32_t height);
double SteamUser_LoggedOn();
// The id as a real while a real holds it exactly, else its decimal digits.
ScriptValue SteamUser_Id();
