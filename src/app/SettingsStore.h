#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

// The controller options, shared with the input devices.
struct ControlSettings {
  uint8_t guid[16] = {};
  char guidText[33] = {};  // 32 hexadecimal digits
  int32_t controller = 0;
  int32_t forceFeedback = 1;
  int32_t forceMagnitude = 100;
  int32_t controllerSensitivity = 90;
  int32_t controllerDeadzone = 0;
  int32_t controllerSaturation = 90;
  int32_t controllerLayout = 0;
  float digitalCenteringSpeed = 0.999f;
  float digitalSteeringMaxSpeed = 1.85f;
  float digitalSteeringMinSpeed = 1.25f;
};

// The game-rule tunables of the database table "Settings.GlobalRules",
// which shares its storage with these fields.
struct GameRuleSettings {
  int32_t GhostTimeMs = 0;
  float PlayerDamageRate = 0;
  float MaxSpeedWhenResetAllowed = 0;
  float ResetSpeed = 0;
  float GlobalCarMassFudgeFactor = 0;
  float PlayerVsAIMassFudgeFactor = 0;
  int32_t DerbyStandingStillResetTimeMs = 0;
  float DerbyStandingStillSpeed = 0;
  int32_t DerbyStartImmunityTimeMs = 0;
  float DerbyResetThrottleThreshold = 0;
  int32_t DerbyResetThrottleTimeMs = 0;
  int32_t TireContactSwitchTimeMs = 0;
};

enum class SettingType : int32_t { kInt = 0, kBool = 1, kFloat = 2, kString = 3 };

// Ties one option to its category and key in `Settings` and options.cfg.
struct SettingDescriptor {
  const char* category;
  const char* key;
  void* address;
  SettingType type;
  float minimum;
  float maximum;
  size_t capacity;  // bytes of a string field, terminator included
};

// The player's options: one record in memory, the script table `Settings`
// for the menus, and "SaveGame/options.cfg" between runs (Lua text that
// assigns through the script table, so loading it is running it). The
// program's record is program-wide (RefCounted); tests make their own.
class SettingsStore : public RefCounted<SettingsStore> {
 public:
  static constexpr int kDescriptorCount = 43;
  static constexpr int kCurrentVersion = 15;
  static constexpr const char* kOptionsPath = "SaveGame/options.cfg";
  static constexpr size_t kPlayerNameSize = 16;

  SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Every default; a renderer with pixel shader 2.0 raises the texture
  // quality and the visibility (the application makes the same choice once
  // its renderer exists).
  void SetDefaults();
  // Builds the global `Settings` of the state.
  void RegisterScriptTable(lua_State* L);

  // Runs the file (from disk) in the state when it exists, else takes the
  // defaults with the current version. The file runs with a budget of
  // instructions and script memory, and sees only TRUE, FALSE, a few pure
  // helpers of the globals and tables of its own: a `Settings` without
  // LoadSettings and SaveSettings and a copy of `math`, so nothing it does
  // outlives it but the options it sets. A file larger than 64 KB, or one
  // that does not load or run or passes its budget, is moved aside as
  // "<path>.bad" and reported on standard error, and the defaults are taken.
  // An older version is raised to the current one and the file rewritten.
  // The first time, maps "Settings.GlobalRules" onto the game-rule fields
  // when a database is loaded.
  void LoadOptions(const char* path, lua_State* L);
  // Writes the file through SaveFile (creating its folder); a file that
  // cannot be written is reported and the game goes on. Whether it was saved.
  bool SaveOptions(const char* path);
  // The text SaveOptions writes.
  std::string FormatOptions();

  const std::vector<SettingDescriptor>& Descriptors() const { return descriptors_; }
  // The descriptor of "Category" and "Key" (case matters), or null.
  const SettingDescriptor* Find(const char* category, const char* key) const;
  // Stores a script value by the descriptor's rules.
  void Assign(const SettingDescriptor& d, lua_State* L, int value);

  ControlSettings& Control() { return *control; }
  bool IsLoading() const { return loading_; }

  int32_t version = 0;
  int32_t language = 0;
  int32_t productVersion = 0;
  int32_t imperialUnits = 0;
  int32_t overlayGauges = 1;
  int32_t ingameMap = 1;
  int32_t ragdoll = 1;
  int32_t manualTransmission = 0;
  char defaultPlayerName[kPlayerNameSize] = "PLAYER";
  int32_t camera = 0;
  int32_t hud = 0;
  int32_t showBonus = 1;
  int32_t showTutorials = 1;
  int32_t alphaBlend = 1;
  int32_t sunFlare = 1;
  int32_t textureQuality = 2;
  int32_t trackDetail = 2;
  int32_t ps2MotionBlurIngame = 32;
  int32_t visibility = 100;
  int32_t musicVolume = 50;  // the interface and in-game keys share these two
  int32_t sfxVolume = 80;
  int32_t dopplerEffects = 0;
  int32_t channelMode = 0;
  int32_t port = 23756;
  int32_t broadcastPort = 23757;
  int32_t mutePlayerVoice = 1;
  int32_t muteVoiceIngame = 0;
  int32_t voiceOutputVolume = 80;
  float voiceTalkingLevel = 15.0f;
  int32_t voiceJitterMaxDelay = 10;
  int32_t voiceJitterMaxVariation = 10;
  int32_t voiceJitterInitialVariation = 2;
  GameRuleSettings rules;
  ControlSettings* control = &controlRecord_;

 private:
  void MapGameRules();

  ControlSettings controlRecord_;
  std::vector<SettingDescriptor> descriptors_;
  bool rulesMapped_ = false;
  bool loading_ = false;  // the options file runs
};

// Writes text as a double-quoted Lua string that reads back as the same
// bytes; plain text comes out as it is, between the quotes.
std::string QuoteOptionText(const char* text);

}  // namespace vv
