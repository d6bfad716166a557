#include "app/SettingsStore.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/DamagedFile.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/FilePath.h"
#include "core/HexId.h"
#include "core/PropertyDb.h"
#include "core/SaveFile.h"
#include "render/Renderer.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr const char* kCategories[] = {"Version", "Game", "Control", "Visual", "Audio", "Network", "Dev"};
constexpr const char* kGameRulesTable = "Settings.GlobalRules";
// Far more than any settings file needs: its lines are a few instructions
// and bytes each, and the game writes some 3 KB.
constexpr ScriptBudget kOptionsBudget{1000000, 1 << 20};
constexpr size_t kMaxOptionsFileSize = 64 * 1024;
// What the options file sees of the globals besides its own `Settings` and
// `math`: what a file written by hand may use to work a value out; nothing
// that reads other files (a missing one would be fatal) or catches the
// budget's error.
constexpr const char* kOptionsGlobals[] = {"TRUE", "FALSE", "tonumber", "tostring", "type"};

// Strings reach the string library through their shared metatable, and
// some of its functions (pattern matching) run long without counting
// instructions. The options file has no use for them: while it runs,
// strings have no methods.
class StringMethodsOff {
 public:
  explicit StringMethodsOff(lua_State* L) : L_(L) {
    lua_pushliteral(L, "");
    if (!lua_getmetatable(L, -1)) {
      lua_pop(L, 1);
      return;
    }
    lua_getfield(L, -1, "__index");
    index_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushnil(L);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
  }
  ~StringMethodsOff() {
    if (index_ == LUA_NOREF) return;
    lua_pushliteral(L_, "");
    lua_getmetatable(L_, -1);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, index_);
    lua_setfield(L_, -2, "__index");
    lua_pop(L_, 2);
    luaL_unref(L_, LUA_REGISTRYINDEX, index_);
  }
  StringMethodsOff(const StringMethodsOff&) = delete;
  StringMethodsOff& operator=(const StringMethodsOff&) = delete;

 private:
  lua_State* L_;
  int index_ = LUA_NOREF;
};

// The longest prefix of at most `limit` bytes that does not cut a UTF-8
// sequence in two.
size_t CutUtf8(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t n = limit;
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

SettingsStore* UpvalueStore(lua_State* L) {
  return static_cast<SettingsStore*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The descriptor that the category table at index 1 and the key at index 2
// name (null when none does).
const SettingDescriptor* LookUp(lua_State* L) {
  const char* category = nullptr;
  if (lua_istable(L, 1)) {
    lua_pushliteral(L, "Category");
    lua_rawget(L, 1);
    category = lua_tostring(L, -1);
    lua_pop(L, 1);  // the table keeps the text alive
  }
  const char* key = lua_tostring(L, 2);
  if (!category || !key) luaL_error(L, "Settings::index or table not stringable");
  return UpvalueStore(L)->Find(category, key);
}

int Index(lua_State* L) {
  const SettingDescriptor* d = LookUp(L);
  if (!d) return 0;
  switch (d->type) {
    case SettingType::kInt:
      lua_pushnumber(L, lua_Number(*static_cast<int32_t*>(d->address)));
      break;
    case SettingType::kBool:
      lua_pushboolean(L, *static_cast<int32_t*>(d->address) != 0);
      break;
    case SettingType::kFloat:
      lua_pushnumber(L, *static_cast<float*>(d->address));
      break;
    case SettingType::kString:
      lua_pushstring(L, static_cast<char*>(d->address));
      break;
  }
  return 1;
}

int NewIndex(lua_State* L) {
  if (const SettingDescriptor* d = LookUp(L)) UpvalueStore(L)->Assign(*d, L, 3);
  return 0;
}

// "Category.Key" split at its first point.
const SettingDescriptor* FindByName(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  const char* point = name ? std::strchr(name, '.') : nullptr;
  if (!point) return nullptr;
  std::string category(name, point);
  return UpvalueStore(L)->Find(category.c_str(), point + 1);
}

int GetValueMin(lua_State* L) {
  const SettingDescriptor* d = FindByName(L);
  lua_pushnumber(L, d ? d->minimum : 0);
  return 1;
}

int GetValueMax(lua_State* L) {
  const SettingDescriptor* d = FindByName(L);
  lua_pushnumber(L, d ? d->maximum : 0);
  return 1;
}

int LoadSettings(lua_State* L) {
  // From the options file itself it would load for ever.
  if (UpvalueStore(L)->IsLoading()) luaL_error(L, "Settings.LoadSettings cannot run while the settings load");
  UpvalueStore(L)->LoadOptions(SettingsStore::kOptionsPath, L);
  return 0;
}

int SaveSettings(lua_State* L) {
  UpvalueStore(L)->SaveOptions(SettingsStore::kOptionsPath);
  return 0;
}

void SetClosure(lua_State* L, int table, const char* name, lua_CFunction f, SettingsStore* store) {
  lua_pushlightuserdata(L, store);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, table, name);
}

// Pushes a new `Settings` table: one table per category whose reads and
// writes reach the store, and the range functions. The script host's gets
// LoadSettings and SaveSettings too.
void PushSettingsTable(lua_State* L, SettingsStore* store, bool withFileFunctions) {
  lua_newtable(L);
  const int settings = lua_gettop(L);
  lua_newtable(L);
  const int meta = lua_gettop(L);
  SetClosure(L, meta, "__index", Index, store);
  SetClosure(L, meta, "__newindex", NewIndex, store);
  for (const char* category : kCategories) {
    lua_newtable(L);
    lua_pushstring(L, category);
    lua_setfield(L, -2, "Category");
    lua_pushvalue(L, meta);
    lua_setmetatable(L, -2);
    lua_setfield(L, settings, category);
  }
  SetClosure(L, settings, "GetValueMin", GetValueMin, store);
  SetClosure(L, settings, "GetValueMax", GetValueMax, store);
  if (withFileFunctions) {
    SetClosure(L, settings, "LoadSettings", LoadSettings, store);
    SetClosure(L, settings, "SaveSettings", SaveSettings, store);
  }
  lua_pop(L, 1);
}

// Pushes a fresh environment for the options file. It reads the allowed
// globals and keeps its own assignments; its `Settings` and `math` are its
// own tables, so it can neither save nor load the options (a loop of saves
// would rewrite the player's file again and again) nor change what the
// game's scripts share for the rest of the session.
void PushOptionsEnvironment(lua_State* L, SettingsStore* store) {
  lua_newtable(L);
  lua_newtable(L);
  lua_newtable(L);
  for (const char* name : kOptionsGlobals) {
    lua_getglobal(L, name);
    lua_setfield(L, -2, name);
  }
  PushSettingsTable(L, store, false);
  lua_setfield(L, -2, "Settings");
  // The copy leaves out the random numbers: they would move the sequence
  // that races share.
  lua_newtable(L);
  lua_getglobal(L, "math");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      const char* name = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
      if (std::strcmp(name, "random") == 0 || std::strcmp(name, "randomseed") == 0) {
        lua_pop(L, 1);
        continue;
      }
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -5);
    }
  }
  lua_pop(L, 1);
  lua_setfield(L, -2, "math");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

}  // namespace

SettingsStore::SettingsStore() {
  ControlSettings& c = controlRecord_;
  using T = SettingType;
  auto add = [&](const char* category, const char* key, void* address, T type, float min = 0, float max = 0,
                 size_t capacity = 0) {
    descriptors_.push_back({category, key, address, type, min, max, capacity});
  };
  add("Version", "Settings", &version, T::kInt, 0, 1000000);
  add("Game", "ImperialUnits", &imperialUnits, T::kBool);
  add("Game", "OverlayGauges", &overlayGauges, T::kBool);
  add("Game", "IngameMap", &ingameMap, T::kBool);
  add("Game", "Ragdoll", &ragdoll, T::kBool);
  add("Game", "ManualTransmission", &manualTransmission, T::kBool);
  add("Game", "DefaultPlayerName", defaultPlayerName, T::kString, 0, 0, sizeof defaultPlayerName);
  add("Game", "Camera", &camera, T::kInt, 0, 9);
  add("Game", "Hud", &hud, T::kInt, 0, 4);
  add("Game", "ShowBonus", &showBonus, T::kBool);
  add("Game", "ShowTutorials", &showTutorials, T::kBool);
  add("Control", "ControllerGuid", c.guidText, T::kString, 0, 0, sizeof c.guidText);
  add("Control", "Controller", &c.controller, T::kInt, 0, 2);
  add("Control", "ForceFeedback", &c.forceFeedback, T::kBool);
  add("Control", "ForceMagnitude", &c.forceMagnitude, T::kInt, 0, 100);
  add("Control", "ControllerSensitivity", &c.controllerSensitivity, T::kInt, 0, 100);
  add("Control", "ControllerDeadzone", &c.controllerDeadzone, T::kInt, 0, 100);
  add("Control", "ControllerSaturation", &c.controllerSaturation, T::kInt, 0, 100);
  add("Control", "ControllerLayout", &c.controllerLayout, T::kInt, 0, 10);
  add("Control", "DigitalCenteringSpeed", &c.digitalCenteringSpeed, T::kFloat, 0, 100);
  add("Control", "DigitalSteeringMaxSpeed", &c.digitalSteeringMaxSpeed, T::kFloat, 0, 100);
  add("Control", "DigitalSteeringMinSpeed", &c.digitalSteeringMinSpeed, T::kFloat, 0, 100);
  add("Visual", "AlphaBlend", &alphaBlend, T::kBool);
  add("Visual", "SunFlare", &sunFlare, T::kBool);
  add("Visual", "TextureQuality", &textureQuality, T::kInt, 0, 4);
  add("Visual", "TrackDetail", &trackDetail, T::kInt, 0, 2);
  add("Visual", "PS2MotionBlurIngame", &ps2MotionBlurIngame, T::kInt, 0, 255);
  add("Visual", "Visibility", &visibility, T::kInt, 0, 100);
  add("Audio", "InterfaceMusicVolume", &musicVolume, T::kInt, 0, 100);
  add("Audio", "InterfaceSfxVolume", &sfxVolume, T::kInt, 0, 100);
  add("Audio", "IngameMusicVolume", &musicVolume, T::kInt, 0, 100);
  add("Audio", "IngameSfxVolume", &sfxVolume, T::kInt, 0, 100);
  add("Audio", "DopplerEffects", &dopplerEffects, T::kBool);
  add("Audio", "ChannelMode", &channelMode, T::kInt, 0, 2);
  add("Network", "Port", &port, T::kInt, 0, 65536);
  add("Network", "BroadcastPort", &broadcastPort, T::kInt, 0, 65536);
  add("Network", "MutePlayerVoice", &mutePlayerVoice, T::kBool);
  add("Network", "MuteVoiceIngame", &muteVoiceIngame, T::kBool);
  add("Network", "VoiceOutputVolume", &voiceOutputVolume, T::kInt, 0, 100);
  add("Network", "VoiceTalkingLevel", &voiceTalkingLevel, T::kFloat, 0, 90);
  add("Network", "VoiceJitterMaxDelay", &voiceJitterMaxDelay, T::kInt, 0, 100);
  add("Network", "VoiceJitterMaxVariation", &voiceJitterMaxVariation, T::kInt, 0, 100);
  add("Network", "VoiceJitterInitialVariation", &voiceJitterInitialVariation, T::kInt, 0, 100);
  SetDefaults();
}

void SettingsStore::SetDefaults() {
  version = 0;
  imperialUnits = productVersion == 1;
  overlayGauges = 1;
  ingameMap = 1;
  ragdoll = 1;
  manualTransmission = 0;
  std::snprintf(defaultPlayerName, sizeof defaultPlayerName, "PLAYER");
  camera = 0;
  hud = 0;
  showBonus = 1;
  showTutorials = 1;
  *control = ControlSettings{};
  alphaBlend = 1;
  sunFlare = 1;
  textureQuality = 2;
  trackDetail = 2;
  ps2MotionBlurIngame = 32;
  visibility = 100;
  if (Renderer* renderer = CurrentRenderer()) {
    bool ps20 = renderer->GetDeviceInfo()->flags & kCapsPixelShader20;
    textureQuality = ps20 ? 4 : 2;
    visibility = ps20 ? 100 : 50;
  }
  musicVolume = 50;
  sfxVolume = 80;
  dopplerEffects = 0;
  channelMode = 0;
  port = 23756;
  broadcastPort = 23757;
  mutePlayerVoice = 1;
  muteVoiceIngame = 0;
  voiceOutputVolume = 80;
  voiceTalkingLevel = 15.0f;
  voiceJitterMaxDelay = 10;
  voiceJitterMaxVariation = 10;
  voiceJitterInitialVariation = 2;
}

const SettingDescriptor* SettingsStore::Find(const char* category, const char* key) const {
  for (const SettingDescriptor& d : descriptors_)
    if (std::strcmp(d.category, category) == 0 && std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

void SettingsStore::Assign(const SettingDescriptor& d, lua_State* L, int value) {
  switch (d.type) {
    case SettingType::kInt:
    case SettingType::kFloat: {
      // Lua's number conversion: booleans and other non-numbers give 0.
      lua_Number n = lua_type(L, value) == LUA_TBOOLEAN ? 0 : lua_tonumber(L, value);
      if (!(n >= d.minimum))  // NaN too
        n = d.minimum;
      else if (n > d.maximum)
        n = d.maximum;
      if (d.type == SettingType::kInt)
        *static_cast<int32_t*>(d.address) = ScriptNumberToInt(n);
      else
        *static_cast<float*>(d.address) = n;
      break;
    }
    case SettingType::kBool:
      // TRUE and FALSE are the numbers 1 and 0; Lua's own booleans count too.
      if (lua_type(L, value) == LUA_TBOOLEAN)
        *static_cast<int32_t*>(d.address) = lua_toboolean(L, value);
      else
        *static_cast<int32_t*>(d.address) = lua_tonumber(L, value) != 0;
      break;
    case SettingType::kString: {
      if (!lua_isstring(L, value)) break;
      size_t length = 0;
      const char* text = lua_tolstring(L, value, &length);
      length = CutUtf8(text, std::min(length, std::strlen(text)), d.capacity - 1);
      char* field = static_cast<char*>(d.address);
      std::memcpy(field, text, length);
      field[length] = '\0';
      if (field == control->guidText) std::memcpy(control->guid, HexToBytes(field), sizeof control->guid);
      break;
    }
  }
}

void SettingsStore::RegisterScriptTable(lua_State* L) {
  PushSettingsTable(L, this, true);
  lua_setglobal(L, "Settings");
}

void SettingsStore::LoadOptions(const char* path, lua_State* L) {
  bool loaded = false;
  std::string diskPath = ResolveDiskPath(path);
  std::vector<uint8_t> text;
  std::string error;
  // A file far larger than the game writes is refused by its size, unread.
  const bool read = ReadWholeFile(path, kOpenDiskOnly | kOpenBinary, &text, &error, kMaxOptionsFileSize);
  // A folder in the file's place is left where it is: the save that
  // follows says it cannot write there.
  std::error_code folderError;
  if (!read && FileExists(path, kOpenDiskOnly) && !std::filesystem::is_directory(diskPath, folderError)) {
    MoveDamagedFileAside(diskPath, "does not load (" + error + ")", "the default settings are used");
  } else if (read) {
    std::string chunk = std::string("@") + path;
    int top = lua_gettop(L);
    int status;
    {
      // Made before the budget starts: nothing outside the protected calls
      // may fail for want of script memory.
      PushOptionsEnvironment(L, this);
      const int environment = lua_gettop(L);
      StringMethodsOff off(L);
      // The file is the player's to edit: one that loops for ever or fills
      // the script memory fails like one with an error.
      ScriptBudgetScope budget(L, kOptionsBudget);
      loading_ = true;
      status = luaL_loadbuffer(L, reinterpret_cast<const char*>(text.data()), text.size(), chunk.c_str());
      if (status == 0) {
        lua_pushvalue(L, environment);
        lua_setfenv(L, -2);
        status = lua_pcall(L, 0, 0, 0);
      }
      loading_ = false;
    }
    if (status == 0) {
      loaded = true;
    } else {
      const char* message = status == LUA_ERRMEM ? "it needs more script memory than a settings file may take"
                                                 : lua_tostring(L, -1);
      // A file that does not read back must not keep the game from
      // starting: it is kept beside the new one for the player to mend.
      MoveDamagedFileAside(diskPath, std::string("does not load (") + (message ? message : "no message") + ")",
                           "the default settings are used");
    }
    lua_settop(L, top);
  }
  if (!loaded) {
    SetDefaults();
    version = kCurrentVersion;
  }
  std::memcpy(control->guid, HexToBytes(control->guidText), sizeof control->guid);
  if (version < kCurrentVersion) {
    version = kCurrentVersion;
    SaveOptions(path);
  }
  MapGameRules();
}

void SettingsStore::MapGameRules() {
  PropertyDb* db = GetPropertyDb();
  if (rulesMapped_ || !db) return;
  constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
  constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
  using R = GameRuleSettings;
  static const PropertyMapping kMappings[] = {
      {"GhostTimeMs", kInt, offsetof(R, GhostTimeMs)},
      {"PlayerDamageRate", kFloat, offsetof(R, PlayerDamageRate)},
      {"MaxSpeedWhenResetAllowed", kFloat, offsetof(R, MaxSpeedWhenResetAllowed)},
      {"ResetSpeed", kFloat, offsetof(R, ResetSpeed)},
      {"GlobalCarMassFudgeFactor", kFloat, offsetof(R, GlobalCarMassFudgeFactor)},
      {"PlayerVsAIMassFudgeFactor", kFloat, offsetof(R, PlayerVsAIMassFudgeFactor)},
      {"DerbyStandingStillResetTimeMs", kInt, offsetof(R, DerbyStandingStillResetTimeMs)},
      {"DerbyStandingStillSpeed", kFloat, offsetof(R, DerbyStandingStillSpeed)},
      {"DerbyStartImmunityTimeMs", kInt, offsetof(R, DerbyStartImmunityTimeMs)},
      {"DerbyResetThrottleThreshold", kFloat, offsetof(R, DerbyResetThrottleThreshold)},
      {"DerbyResetThrottleTimeMs", kInt, offsetof(R, DerbyResetThrottleTimeMs)},
      {"TireContactSwitchTimeMs", kInt, offsetof(R, TireContactSwitchTimeMs)},
      {nullptr, 0, 0},
  };
  db->AddMappedTable(kGameRulesTable, kMappings, TABLE_PERSISTENT, &rules);
  rulesMapped_ = true;
}

std::string QuoteOptionText(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03u", unsigned(c));
      out += escape;
    } else {
      out += char(c);
    }
  }
  out += '"';
  return out;
}

std::string SettingsStore::FormatOptions() {
  std::memcpy(control->guidText, BytesToHex(control->guid), kHexIdDigits + 1);
  std::string out = "\n\n";
  for (const SettingDescriptor& d : descriptors_) {
    switch (d.type) {
      case SettingType::kInt:
        AppendFormat(out, "Settings.%s.%s = %d \t\t\t--[%d .. %d]\n", d.category, d.key,
                     *static_cast<int32_t*>(d.address), int(d.minimum), int(d.maximum));
        break;
      case SettingType::kFloat:
        AppendFormat(out, "Settings.%s.%s = %4.4f \t\t\t--[%4.1f .. %4.1f]\n", d.category, d.key,
                     double(*static_cast<float*>(d.address)), double(d.minimum), double(d.maximum));
        break;
      case SettingType::kBool:
        AppendFormat(out, "Settings.%s.%s = %s\n", d.category, d.key,
                     *static_cast<int32_t*>(d.address) ? "TRUE" : "FALSE");
        break;
      case SettingType::kString:
        AppendFormat(out, "Settings.%s.%s = %s\n", d.category, d.key,
                     QuoteOptionText(static_cast<char*>(d.address)).c_str());
        break;
    }
  }
  return out;
}

bool SettingsStore::SaveOptions(const char* path) {
  if (Renderer* renderer = CurrentRenderer()) renderer->SetTextureQuality(textureQuality);
  std::string text = FormatOptions();
  // The start saves the options two or three times, mostly unchanged; each
  // save flushes the file and its folder to the disk, tens of milliseconds
  // on a busy disk before the first frame. A file that holds them already
  // stays as it is.
  std::vector<uint8_t> onDisk;
  if (ReadWholeFile(path, kOpenDiskOnly, &onDisk, nullptr, text.size()) && onDisk.size() == text.size() &&
      std::equal(onDisk.begin(), onDisk.end(), text.begin(), [](uint8_t a, char b) { return a == uint8_t(b); }))
    return true;
  return SaveFile(path, text.data(), text.size(), "the settings");
}

}  // namespace vv
