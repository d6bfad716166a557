// Track::LoadSettings: what the property database and a few small data
// files say about one stage under one weather.

#include <utility>
#include <strings.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/DataNotice.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "render/DeviceTexture.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/LightSprite.h"
#include "world/ParticleSystem.h"
#include "world/Track.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

namespace {

// Each word pairs a type with its size in bytes: 16 for four floats, 12 for three, 32 for a text.
// The fields bound in MapWeatherSettings must have these sizes, so a kBoolWord field takes 4
// bytes, not one.
constexpr uint32_t kColourWord = MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0);
constexpr uint32_t kVectorWord = MakePropertyTypeWord(PROPTYPE_VECTOR3, 12, 0);
constexpr uint32_t kFloatWord = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kBoolWord = MakePropertyTypeWord(PROPTYPE_BOOL, 4, 0);
constexpr uint32_t kTextWord = MakePropertyTypeWord(PROPTYPE_STRING, 32, PROP_ARRAY);

// The fixed skid-mark kinds 1-4.
constexpr SkidMarkKind kSkidMarkKinds[kSkidMarkKindCount] = {
    {2.1f, 4.0f, 0.3333333f, 8.0f, 0.25f},
    {2.1f, 4.0f, 0.3333333f, 15.0f, 0.25f},
    {2.0f, 5.0f, 0.3333333f, 8.0f, 0.25f},
    {2.1f, 4.0f, 0.3333333f, 8.0f, 0.25f},
};

std::string Text(const PropertyDb* table, const char* name) {
  const char* text = table->GetString(name);
  // A text may fill its property to the last byte with no terminating zero, so the length is
  // bounded by the property's size.
  return std::string(text, strnlen(text, table->GetPropertySize(name)));
}

// The key from the first table that holds it, else from the second (which
// ends the program when it lacks it too).
const PropertyDb* Holder(const PropertyDb* first, const PropertyDb* second, const char* name) {
  return first->HasProperty(name) ? first : second;
}

void Advance(TrackLoadingProgress* progress, float amount) {
  if (progress) progress->Advance(amount);
}

// Runs a data file whose run-time errors are reported and passed over (its
// globals are then whatever it set); one that does not compile, or passes a
// data script's budget, ends the program.
void RunDataFile(ScriptState& state, const char* path) {
  lua_State* L = state.State();
  // The stack height is kept so that the end can drop whatever the load or the run left behind, an
  // error message included.
  const int top = lua_gettop(L);
  DataScriptBudget budget(L, path);
  int status = state.LoadFile(path, 0);
  if (status == kScriptOk) status = lua_pcall(L, 0, 0, 0);
  // Checked before the status, so that a script stopped for passing its budget ends the program
  // here and is not reported as an ordinary run-time error.
  budget.Check();
  if (status != kScriptOk) {
    // lua_tostring gives null for an error value that is neither string nor number, and there may
    // be no value at all; both cases take the stock message.
    const char* message = lua_gettop(L) > top ? lua_tostring(L, -1) : nullptr;
    DataNotice(path, message ? message : "out of script memory", "what it set before the error is used");
  }
  lua_settop(L, top);
}

// The values of a global of `count` numbers, or `fallback` (with a message)
// when one is not a finite number.
template <size_t N>
std::array<float, N> FiniteValues(const char* path, const char* name, const std::array<float, N>& read,
                                  const std::array<float, N>& fallback) {
  bool finite = true;
  // One bad element rejects the whole set: {0.1, NaN, 0.3} is replaced by all of `fallback`, so
  // values from the file and defaults are not mixed within one colour.
  for (float v : read) finite = finite && std::isfinite(v);
  if (finite) return read;
  auto list = [](const std::array<float, N>& values) {
    std::string text = "{";
    for (size_t i = 0; i < N; ++i) {
      char number[32];
      // NaN prints without its sign: 0/0 gives a negative one.
      std::snprintf(number, sizeof number, "%s%g", i ? ", " : "", std::isnan(values[i]) ? NAN : double(values[i]));
      text += number;
    }
    return text + "}";
  };
  DataNotice(path, std::string(name) + " " + list(read) + " is not a finite number", list(fallback) + " is used");
  return fallback;
}

// The element of an effect pair as an integer (a boolean counts 0 or 1).
int32_t PairElement(lua_State* L, int table, const char* field, int element) {
  // `element` counts from 1 as in Lua. A field that is missing or no table gives 0, and the stack
  // is left as it was found.
  lua_getfield(L, table, field);
  int32_t value = 0;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, element);
    value = ScriptValue(L, -1).ToInt();
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return value;
}

}  // namespace

// The order matters: the weather keys fill the fields that the later steps read, such as the
// filter names, the sun frame and the flare position. The parts of `share` add up to 1 when sky,
// flare and horizon are all present (0.3 up to the surfaces, then 0.2, 0.1, 0.1, 0.1 and 0.2); a
// stage without those three advances the bar by 0.6.
void Track::LoadSettings(const char* levelName, const char* stageName, const char* variantName,
                         const char* surfaceScript, const char* tyreDynamicsTable, int weather,
                         TrackLoadingProgress* progress, float share, bool flaresSuppressed) {
  ScriptState settings("settings");
  settings.RunFile(surfaceScript, 0);
  Advance(progress, 0.1f * share);
  Advance(progress, 0.1f * share);
  // Set before the readers below, which build their paths from it.
  weatherIndex = weather;

  ReadStageKeys(levelName, stageName, variantName);
  ReadWeatherKeys(levelName, stageName, variantName);
  ReadSurfaces(settings.State(), surfaceScript, tyreDynamicsTable, progress, share);
  ReadAmbientCoefficients();

  effectMap = std::make_unique<EffectMap>();
  effectMap->Load(stagePath + "data");

  // The filter names are bound to the weather settings by ReadWeatherKeys, so this has to follow
  // it. They are fixed-size arrays that may lack a terminating zero, hence the bounded lengths.
  if (Renderer* renderer = CurrentRenderer()) {
    const std::string add = "data/global/filters/" +
                            std::string(luminanceFilterAdd, strnlen(luminanceFilterAdd, sizeof luminanceFilterAdd)) +
                            ".tga";
    const std::string sub = "data/global/filters/" +
                            std::string(luminanceFilterSub, strnlen(luminanceFilterSub, sizeof luminanceFilterSub)) +
                            ".tga";
    renderer->LoadColorRemap(add.c_str(), sub.c_str());
  }

  // Lent to the track for the rest of this load and cleared at the end, so that no pointer to the
  // caller's object is kept afterwards.
  progress_ = progress;
  // The sky brightens toward the sun: the direction to it.
  const Vector3 towardSun = sunFrame.Row(2) * -1.0f;
  // A name of one character or none turns the sky off. A missing AtmosphereFile key does not,
  // since ReadWeatherKeys then puts in "Default".
  if (atmosphereName.size() > 1) {
    environment->LoadSkyDome("data/global/atmosphere/", towardSun, atmosphereName.c_str(), skyDomeFile.c_str(),
                             sunIntensity);
    Advance(progress, 0.2f * share);
  }
  ReadWaterColours();
  // An earlier weather's flare goes first, so that a weather without a flare, or a load with
  // flares suppressed, ends up with none.
  lensFlare.reset();
  if (flareFile.size() > 1 && !flaresSuppressed) {
    lensFlare = std::make_unique<LensFlare>("data/global/flares/" + flareFile);
    lensFlare->sunDirection = flarePosition;
    Advance(progress, 0.1f * share);
  }
  BuildEnvironmentMaps(reflection);
  Advance(progress, 0.1f * share);
  // Set before the horizon and the materials, which name textures such as skidmark1.tga without a
  // folder. The parts are simply joined, so stagePath and gfxSetPath must end in a slash.
  TextureCache::SetSearchPath((stagePath + "textures/").c_str());
  TextureCache::SetSearchPath2((gfxSetPath + "textures/").c_str());
  if (horizonTexture.size() > 1) {
    environment->BuildHorizon(horizonTexture.c_str(), horizonRadius, horizonHeight, horizonBase);
    Advance(progress, 0.1f * share);
  }
  LoadMaterials();
  SetupWaterMaterial();
  Advance(progress, 0.2f * share);
  LoadSpriteAndEmitterTypes();
  progress_ = nullptr;
}

// A variant's value goes before the stage's. With MaxVisibility 500 in the stage and 350 in the
// variant, and no MaxVisibilitySplit, both maxVisibility and maxVisibilitySplit become 350.
void Track::ReadStageKeys(const char* level, const char* stage, const char* variant) {
  PropertyDb* root = GetPropertyDb();
  // The other readers of this load use the database without testing it; they rely on this check
  // having run first.
  if (!root) FatalError("PropertyDb: Table '%s' not found!", "Data.Track");
  char path[256];
  std::snprintf(path, sizeof path, "Data.Track.%s.%s", level, stage);
  const PropertyDb* stageTable = root->GetTable(path);
  std::snprintf(path, sizeof path, "Data.Track.%s.%s.%s", level, stage, variant);
  const PropertyDb* variantTable = root->GetTable(path);
  // The one visibility range with a fixed default: a MaxVisibility missing from both tables ends
  // the program instead.
  maxVisibilityDynamic = variantTable->HasProperty("MaxVisibilityDynamic") ? variantTable->GetFloat("MaxVisibilityDynamic")
                         : stageTable->HasProperty("MaxVisibilityDynamic") ? stageTable->GetFloat("MaxVisibilityDynamic")
                                                                            : 300.0f;
  maxVisibility = Holder(variantTable, stageTable, "MaxVisibility")->GetFloat("MaxVisibility");
  // Looked up in the stage table alone. The fallback reads maxVisibility, so the line above has to
  // come first.
  maxVisibilitySplit =
      stageTable->HasProperty("MaxVisibilitySplit") ? stageTable->GetFloat("MaxVisibilitySplit") : maxVisibility;
  hasWaterPlane = stageTable->HasProperty("WaterPlane") && stageTable->GetBool("WaterPlane") == 1;
}

void Track::ReadWeatherKeys(const char* level, const char* stage, const char* variant) {
  PropertyDb* root = GetPropertyDb();
  char path[256];
  // The index counts from 0 here, while the lighting file's name counts from 1: index 0 reads
  // Weather[0] and, in ReadAmbientCoefficients, sh_w1.ini.
  std::snprintf(path, sizeof path, "Data.Track.%s.%s.%s.Weather[%d]", level, stage, variant, weatherIndex);
  PropertyDb* weatherTable = root->GetTable(path);
  const std::string settingsPath = weatherTable->GetPath() + ".Settings";
  PropertyDb* settings = root->GetTable(settingsPath.c_str());

  horizonTexture = Text(Holder(weatherTable, settings, "HorizonTexture"), "HorizonTexture");
  flareFile = Text(Holder(weatherTable, settings, "FlareFile"), "FlareFile");
  reflection = Text(Holder(weatherTable, settings, "Reflection"), "Reflection");
  float position[3];
  // This local position, which the weather's own table may override, serves the sun frame below.
  // The sunPosition member is bound separately, to the settings table, in MapWeatherSettings.
  Holder(weatherTable, settings, "SunPosition")->GetVector3(position, "SunPosition");
  skyDomeFile = Text(Holder(weatherTable, settings, "SkyDomeFile"), "SkyDomeFile");
  defaultEax = weatherTable->HasProperty("DefaultEAX") ? weatherTable->GetInt("DefaultEAX") : 0;

  // The old frame's second row is the reference axis, so the new frame's turn about the sun's
  // direction depends on the frame held before.
  sunFrame = MakeSunFrame({position[0], position[1], position[2]}, sunFrame.Row(1));

  // The three belong together: settings that hold a radius but no base take all three defaults
  // here.
  if (settings->HasProperty("HorizonRadius") && settings->HasProperty("HorizonHeight") &&
      settings->HasProperty("HorizonBase")) {
    horizonRadius = settings->GetFloat("HorizonRadius");
    horizonHeight = settings->GetFloat("HorizonHeight");
    horizonBase = settings->GetFloat("HorizonBase");
  } else {
    horizonRadius = 12500.0f;
    horizonHeight = 4000.0f;
    horizonBase = -1500.0f;
  }
  const PropertyDb* atmosphere = root->GetTable((settingsPath + ".Atmosphere").c_str());
  atmosphereName = atmosphere->HasProperty("AtmosphereFile") ? Text(atmosphere, "AtmosphereFile") : "Default";

  // Everything below reads or overwrites fields that this call binds to the settings, so it must
  // stay after it.
  MapWeatherSettings(settingsPath);
  // These three colours are made opaque whatever fourth value the settings hold.
  for (float* alpha : {&ambientColour[3], &skidMarkColour[3], &particleColour[3]}) *alpha = 1.0f;
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The view colours are copies in the order sun, black, ambient, specular, the last with a fourth
  // value of 0. A later change to a bound field does not reach them.
  std::memcpy(viewColours[0], sunColour.data(), sizeof viewColours[0]);
  std::memcpy(viewColours[1], black, sizeof viewColours[1]);
  std::memcpy(viewColours[2], ambientColour.data(), sizeof viewColours[2]);
  std::memcpy(viewColours[3], specularColour.data(), sizeof viewColours[3]);
  viewColours[3][3] = 0.0f;
  // Replaces the intensity bound just above; LoadSettings passes this 1 on to the sky dome.
  sunIntensity = 1.0f;
}

// Gives the database the addresses of this track's own fields. The track must therefore stay where
// it is in memory while the table is mapped, and ReleaseWeatherSettings has to run before it goes
// away. A new entry needs the type word that matches its field's size, and the entry with the null
// name must stay last.
void Track::MapWeatherSettings(const std::string& settingsPath) {
  // The previous weather's table is let go first, because the pointer and path that identify it
  // are overwritten at the end.
  ReleaseWeatherSettings();
  auto at = [](void* field) { return reinterpret_cast<uintptr_t>(field); };
  const PropertyMapping mappings[] = {
      {"SunColor", kColourWord, at(sunColour.data())},
      {"AmbientColor", kColourWord, at(ambientColour.data())},
      {"SpecularColor", kColourWord, at(specularColour.data())},
      {"SkidmarkColor", kColourWord, at(skidMarkColour.data())},
      {"ParticleColor", kColourWord, at(particleColour.data())},
      {"SunPosition", kVectorWord, at(&sunPosition)},
      {"FlarePosition", kVectorWord, at(&flarePosition)},
      {"SkyDomeOffset", kFloatWord, at(&skyDomeOffset)},
      {"SunIntensity", kFloatWord, at(&sunIntensity)},
      {"AmbientIntensity", kFloatWord, at(&ambientIntensity)},
      {"SpecularIntensity", kFloatWord, at(&specularIntensity)},
      {"MaxOverBrighting", kFloatWord, at(&maxOverBrighting)},
      {"ColorBloom", kBoolWord, at(&colorBloom)},
      {"BloomColor", kColourWord, at(bloomColour.data())},
      {"BloomTolerance", kFloatWord, at(&bloomTolerance)},
      {"BloomScale", kFloatWord, at(&bloomScale)},
      {"BloomIntensity", kFloatWord, at(&bloomIntensity)},
      {"LuminanceFilterAdd", kTextWord, at(luminanceFilterAdd)},
      {"LuminanceFilterSub", kTextWord, at(luminanceFilterSub)},
      {"GlobalColorAdd", kColourWord, at(globalColorAdd.data())},
      {"GlobalColorSub", kColourWord, at(globalColorSub.data())},
      {"LuminanceFilterAddIntensity", kFloatWord, at(&luminanceFilterAddIntensity)},
      {"LuminanceFilterSubIntensity", kFloatWord, at(&luminanceFilterSubIntensity)},
      {"GlobalAddIntensity", kFloatWord, at(&globalAddIntensity)},
      {"GlobalSubIntensity", kFloatWord, at(&globalSubIntensity)},
      {"HorizonRadius", kFloatWord, at(&horizonRadius)},
      {"HorizonHeight", kFloatWord, at(&horizonHeight)},
      {"HorizonBase", kFloatWord, at(&horizonBase)},
      {"HorizonOffset", kFloatWord, at(&horizonOffset)},
      {nullptr, 0, 0},
  };
  weatherSettings = GetPropertyDb()->AddMappedTable(settingsPath.c_str(), mappings, TABLE_PERSISTENT, nullptr);
  // The path is kept because the pointer alone cannot show later whether the table still exists.
  weatherSettingsPath = settingsPath;
}

void Track::ReleaseWeatherSettings() {
  if (!weatherSettings) return;
  // The database may have been freed (or loaded anew) meanwhile: release
  // only a table that is still there and still mapped onto this track.
  PropertyDb* root = GetPropertyDb();
  // The table is looked up anew by its path, and the stored pointer is merely compared, not
  // followed, since its memory may be gone.
  PropertyDb* table = root ? root->FindTable(weatherSettingsPath.c_str(), false) : nullptr;
  if (table == weatherSettings) {
    const auto* begin = reinterpret_cast<const uint8_t*>(this);
    const auto* end = begin + sizeof(Track);
    bool ours = false;
    // An equal address is not proof enough, as a newly loaded database may have placed another
    // table there. One property mapped to an address inside this object, from `begin` up to but
    // not including `end`, marks the table as this track's.
    for (int i = 0; const PropertyHeader* h = table->GetPropertyHeader(i); ++i) {
      const auto* field = static_cast<const uint8_t*>(h->mapped);
      ours = ours || (field >= begin && field < end);
    }
    if (ours) table->Delete();
  }
  // Cleared even when the table was left alone, so a second call returns at once.
  weatherSettings = nullptr;
}

// Expects that the surface script has already run in `L`. Fills surfaces and surfacePhysics side
// by side, so one id serves both; entries past the script's count are not touched. The Lua stack
// ends at the height it had on entry.
void Track::ReadSurfaces(lua_State* L, const char* surfaceScript, const char* tyreDynamicsTable,
                         TrackLoadingProgress* progress, float share) {
  const PropertyDb* dynamics = GetPropertyDb()->GetTable(tyreDynamicsTable);
  const int dynamicsCount = dynamics->GetNumChildren();
  Advance(progress, 0.1f * share);
  for (int i = 0; i < kSkidMarkKindCount; ++i) skidMarkKinds[i] = kSkidMarkKinds[i];

  const int top = lua_gettop(L);
  lua_getglobal(L, "Surfaces");
  const int list = lua_gettop(L);
  int count = lua_istable(L, list) ? int(lua_objlen(L, list)) : 0;
  // Without a single surface every ground would have no grip at all.
  if (count == 0) FatalError("%s: Surfaces is missing or empty", surfaceScript);
  // Too many surfaces are cut with a message, whereas none at all, or a faulty one among those
  // read, ends the program.
  if (count > kTrackSurfaceCount) {
    std::fprintf(stderr, "%s: only the first %d of %d surfaces are read\n", surfaceScript, kTrackSurfaceCount, count);
    count = kTrackSurfaceCount;
  }
  for (int id = 0; id < count; ++id) {
    // Lua counts from 1, so surface id 0 is Surfaces[1].
    lua_rawgeti(L, list, id + 1);
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry)) FatalError("%s: surface %d is not a table", surfaceScript, id);
    ScriptValue fields(L, entry);
    SurfaceType& s = surfaces[id];
    const char* name = fields.GetString("Dynamics");
    if (!name) FatalError("%s: surface %d has no Dynamics", surfaceScript, id);
    // The name is turned into the index of the first child table with that name, ignoring case:
    // "gravel" finds a third child named "Gravel" and stores 2. The index depends on the order of
    // the children in the tyre dynamics table.
    s.dynamics = -1;
    for (int c = 0; c < dynamicsCount && s.dynamics < 0; ++c)
      if (strcasecmp(dynamics->GetChild(c)->GetName(), name) == 0) s.dynamics = c;
    if (s.dynamics < 0)
      FatalError("%s: surface %d: Dynamics '%s' names no table of %s", surfaceScript, id, name, tyreDynamicsTable);
    // `name` points to text owned by Lua, so the search and its error message come before the
    // stack is cut back.
    fields.RestoreTop();
    // Stores a plain 0 or 1 and drops the field from the stack after each read.
    auto flag = [&](const char* field) {
      const bool value = fields.GetField(field).ToBool();
      fields.RestoreTop();
      return uint8_t(value ? 1 : 0);
    };
    s.collisionSound = fields.GetInt("CollisionSound");
    s.rollingSound = fields.GetInt("SurfaceSound");
    s.reset = fields.GetInt("Reset");
    s.friction = fields.GetFloat("Friction");
    s.bodyFriction = fields.GetFloat("BodyFriction");
    s.stiffness = fields.GetFloat("Stiffness");
    s.roughness = fields.GetFloat("Roughness");
    s.damage = fields.GetFloat("Damage");
    // Friction, stiffness and the rest scale forces: a value that is no
    // number, infinite or negative would make every car on that ground
    // fly off or sink, so the file is refused.
    const std::pair<const char*, float> physics[] = {{"Friction", s.friction},   {"BodyFriction", s.bodyFriction},
                                                     {"Stiffness", s.stiffness}, {"Roughness", s.roughness},
                                                     {"Damage", s.damage}};
    // Both tests are needed: NaN < 0 is false, so a NaN gets past the second one, and a negative
    // number is finite. Zero is accepted.
    for (const auto& [key, value] : physics)
      if (!std::isfinite(value) || value < 0.0f)
        FatalError("%s: surface %d: %s = %g is not a number of 0 or more", surfaceScript, id, key, double(value));
    s.sparks = flag("Sparks");
    s.bodyCollision = flag("BodyCollision");
    s.cameraCollision = flag("CameraCollision");
    s.rayCollision = flag("RayCollision");
    for (int k = 0; k < 2; ++k) {
      // The pair's elements are 1 and 2 in Lua and 0 and 1 here; a missing pair becomes 0, 0.
      s.roadEffect1[k] = PairElement(L, entry, "RoadEffect1", k + 1);
      s.roadEffect2[k] = PairElement(L, entry, "RoadEffect2", k + 1);
      s.bodyEffect1[k] = PairElement(L, entry, "BodyEffect1", k + 1);
    }
    s.skidMarks = fields.GetInt("SkidMarks");

    // The physics gets its own copy of these values, so changing a SurfaceType later does not
    // change how the ground behaves until the copy is made again.
    PhysicsSurface& p = surfacePhysics[id];
    p.Friction = s.friction;
    p.BodyFriction = s.bodyFriction;
    p.Stiffness = s.stiffness;
    // The three 0 or 1 flags become bits of one word: body and ray set with camera clear gives
    // kBodyCollision | kRayCollision.
    p.collisionFlags = (s.bodyCollision ? kBodyCollision : 0) | (s.cameraCollision ? kCameraCollision : 0) |
                       (s.rayCollision ? kRayCollision : 0);
    p.CollisionSound = s.collisionSound;
    // Drops this entry but keeps the Surfaces table, which the next round indexes at `list`.
    lua_settop(L, list);
  }
  lua_settop(L, top);
}

// Takes the three rows of four coefficients as a whole or not at all: with no file, or with one
// bad number, ambientSH keeps what it held.
void Track::ReadAmbientCoefficients() {
  char path[512];
  std::snprintf(path, sizeof path, "%slighting/sh_w%i.ini", stagePath.c_str(), weatherIndex + 1);
  if (!OptionalDataFile(path, "the track has no ambient light from its sky")) return;
  ScriptState sh("sh");
  RunDataFile(sh, path);
  const char* rows[3] = {"r", "g", "b"};
  // Collected here first, so that a NaN in row "b" cannot leave new red and green rows beside an
  // old blue one.
  float read[3][4];
  for (int row = 0; row < 3; ++row) {
    const auto values = sh.GetGlobalVector4(rows[row]);
    for (int i = 0; i < 4; ++i) {
      // One coefficient that is no number would light the whole stage with
      // it: the stage keeps the lighting it had.
      if (!std::isfinite(values[size_t(i)])) {
        std::fprintf(stderr, "%s: %s[%d] = %g is no number: the default ambient light is used\n", path, rows[row],
                     i + 1, double(values[size_t(i)]));
        return;
      }
      read[row][i] = values[size_t(i)];
    }
  }
  // Reached when all twelve values are finite. The plain copy relies on ambientSH having the same
  // 3 x 4 layout of floats.
  std::memcpy(ambientSH, read, sizeof read);
}

void Track::ReadWaterColours() {
  const char* path = "data/global/water/water.qed";
  // The defaults serve twice: as the result when the file is missing, and as the fallback for each
  // single value that is not finite. A bad WaterColorMin thus leaves the file's WaterColorMax in
  // use.
  constexpr std::array<float, 3> kLow{0.1f, 0.2f, 0.3f}, kHigh{0.2f, 0.3f, 0.3f};
  constexpr std::array<float, 2> kBackground{0.2f, 0.5f}, kVariance{0.1f, 0.5f};
  std::array<float, 3> low = kLow, high = kHigh;
  std::array<float, 2> background = kBackground, variance = kVariance;
  if (OptionalDataFile(path, "the water takes its default colours and movement")) {
    ScriptState water("water");
    RunDataFile(water, path);
    // A value that is no number would turn the water's colours, and the
    // sky's entry they look up, into NaN.
    auto vector3 = [&](const char* name, const std::array<float, 3>& fallback) {
      const auto v = water.GetGlobal(name).ToVector3();
      // The global's value is still on the script's stack after the conversion and is taken off
      // before the next one is read.
      water.Pop(1);
      return FiniteValues<3>(path, name, {v[0], v[1], v[2]}, fallback);
    };
    low = vector3("WaterColorMin", kLow);
    high = vector3("WaterColorMax", kHigh);
    background = FiniteValues<2>(path, "WaterBackground", water.GetGlobalVector2("WaterBackground"), kBackground);
    variance = FiniteValues<2>(path, "WaterVariance", water.GetGlobalVector2("WaterVariance"), kVariance);
  }
  waterColorMin = {low[0], low[1], low[2]};
  waterColorMax = {high[0], high[1], high[2]};
  waterBackground[0] = background[0], waterBackground[1] = background[1];
  waterVariance[0] = variance[0], waterVariance[1] = variance[1];
}

// Names, blending and flags are set first and need no device; shaders and textures follow when
// there is one.
void Track::LoadMaterials() {
  skidMarkMaterial.name = "skidmark1.tga";
  skidMarkMaterial.blendMode = 1;
  skidMarkMaterial.alphaRef = 4;
  // Without depth writes the see-through parts of a mark do not hide what is drawn behind them
  // later; the wires below are set up the same way, but visible from both sides.
  skidMarkMaterial.flags = kMaterialNoDepthWrite | kMaterialAlphaTest;
  particleMaterial.name = "data/global/particles/particles.tga";
  wireMaterial.name = "powerline_alpha.tga";
  wireMaterial.blendMode = 1;
  wireMaterial.alphaRef = 4;
  wireMaterial.flags = kMaterialTwoSided | kMaterialNoDepthWrite | kMaterialAlphaTest;
  // Without a device (a headless load) the materials keep no textures.
  Renderer* renderer = CurrentRenderer();
  TextureCache* cache = TextureCache::Instance();
  // Both are needed: the shaders are set through the renderer, the textures come from the cache.
  if (!renderer || !cache) return;
  SetMaterialShader(skidMarkMaterial, *renderer, 15);
  // The particles' own shader weighs the atlas by its alpha; the plain
  // one would add each cell's colour over its whole square.
  PrepareParticleMaterial(particleMaterial, *renderer, nullptr);
  // The light sprites' material is the program's, its texture the track's
  // like the others (a new track's bucket replaces it).
  for (Material* m : {&skidMarkMaterial, &particleMaterial, &wireMaterial, &LightSprite::SpriteMaterial()})
    m->textures[0] = cache->GetTexture(m->name.c_str(), kTrackTextureBucket, 0);
  // The track notes which texture it put into the material it shares with the rest of the program.
  lightSpriteTexture = LightSprite::SpriteMaterial().textures[0];
}

}  // namespace vv
