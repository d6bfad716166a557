/*
 * Loads menu cars in two stages: Load or SetSkin starts a file read, and Pump notes its end and
 * starts the skin's read after the model's if needed. Bytes for a new car then wait in the buffers
 * until Take turns them into a model and a texture, whereas SetSkin's are installed by Pump itself
 * because the car is already in place. Models and skins sit in small slot arrays, each with an
 * order list whose front is the most recently used slot and whose back is the next to be replaced.
 */
#include "gui/MenuCarLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "car/CarDatabase.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "render/DdsFile.h"
#include "render/DeviceTexture.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

namespace vv {

namespace {

// The bucket the menus keep the shared car textures in.
constexpr int kMenuCarBucket = 2;
constexpr uint32_t kBlendWindowed = 9;

// Text beyond 127 characters is cut off. Patterns with a single number ignore b.
std::string Format(const char* pattern, int a, int b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

void Grow(Vector3& lo, Vector3& hi, const Vector3& p) {
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

}  // namespace

void MenuCarNode::Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) {
  // The flag on the car's own node hides all its objects together, since they are submitted from
  // here.
  if (flags & kNodeHidden) return;
  for (MeshNode* mesh : meshes) mesh->Submit(camera, ignored, queue);
}

// Empties a slot for reuse. Callers detach the node from the scene beforehand.
void MenuCarLoader::ModelSlot::Release() {
  node.meshes.clear();
  // The objects leave the node before the model that holds them ends.
  model.reset();
  // The model's objects use raw pointers to these materials, so the materials go after the model.
  materials.clear();
  car = -1;
  skinMaterial = -1;
  windowBrightness = kDefaultWindowBrightness;
}

MenuCarLoader::MenuCarLoader(size_t modelBufferBytes, size_t skinBufferBytes) {
  modelBuffer_.reserve(modelBufferBytes);
  skinBuffer_.reserve(skinBufferBytes);
  for (ModelSlot& slot : models_) slot.node.name = "menucar";
}

MenuCarLoader::~MenuCarLoader() {
  for (ModelSlot& slot : models_) {
    slot.node.Detach();
    slot.Release();
  }
  // Each filled slot holds one texture reference, given back here. The materials that borrowed
  // these textures have already been destroyed above.
  for (SkinSlot& slot : skins_)
    if (slot.texture) slot.texture->Release();
}

std::string MenuCarLoader::ModelPath(int car) { return Format("data/menu/cars/menucar_%i.qgm", car); }

std::string MenuCarLoader::SkinPath(int car, int skin) { return Format("data/menu/cars/car_%i/skin%i.dds", car, skin); }

bool MenuCarLoader::SkinFileExists(int car, int skin) { return FileExists(SkinPath(car, skin).c_str(), 0); }

// An empty slot holds car -1, so a real car number cannot match it.
int MenuCarLoader::FindModel(int car) const {
  for (int slot = 0; slot < kModelSlots; ++slot)
    if (models_[size_t(slot)].car == car) return slot;
  return -1;
}

int MenuCarLoader::FindSkin(int car, int skin) const {
  for (int slot = 0; slot < kSkinSlots; ++slot)
    if (skins_[size_t(slot)].car == car && skins_[size_t(slot)].skin == skin) return slot;
  return -1;
}

// Marks a slot as most recently used and keeps the order of the rest: {0, 1, 2} with slot 2
// becomes {2, 0, 1}. The slot has to be in the list, because the rotation reaches one past the
// place where it was found.
template <size_t N>
void MenuCarLoader::MoveToFront(std::array<int, N>& order, int slot) {
  auto at = std::find(order.begin(), order.end(), slot);
  std::rotate(order.begin(), at, at + 1);
}

// Reads run on the file layer's worker into the buffer they name; Pump
// sees them end.
void MenuCarLoader::ReadModel() {
  reading_ = kReadingModel;
  // The buffer goes with the read and comes back holding the file.
  reader_.Start(ModelPath(requestedCar_), kOpenRead | kOpenBinary, std::move(modelBuffer_));
  // A vector that was moved from has unspecified contents; clearing it makes it definitely empty
  // until FinishRead refills it.
  modelBuffer_.clear();
  ++modelReads_;
}

void MenuCarLoader::ReadSkin(int skin) {
  reading_ = kReadingSkin;
  // skinRead_ remembers the file really read, and InstallSkin labels the slot with it.
  skinRead_ = SkinFileExists(requestedCar_, skin) ? skin : 1;
  reader_.Start(SkinPath(requestedCar_, skinRead_), kOpenRead | kOpenBinary, std::move(skinBuffer_));
  skinBuffer_.clear();
  ++skinReads_;
}

// The ended read's bytes into the buffer of its kind. A file that cannot
// be read is fatal.
bool MenuCarLoader::FinishRead() {
  if (!reader_.Finished()) return false;
  std::string error;
  // reading_ decides which buffer is filled, so Pump may reset it only after this call.
  if (!reader_.Take(reading_ == kReadingModel ? &modelBuffer_ : &skinBuffer_, &error))
    FatalError("%s", error.c_str());
  return true;
}

// Starts over from any state. Clearing the ready flags discards bytes that were read but not yet
// taken, so Take cannot build them under the new car's number.
void MenuCarLoader::Load(int car, int skin) {
  reader_.Cancel();
  modelReady_ = skinReady_ = false;
  reading_ = kReadingNothing;
  state_ = kLoadingCar;
  requestedCar_ = car;
  // A skin without a file is shown as skin 1, and cached as that.
  requestedSkin_ = SkinFileExists(car, skin) ? skin : 1;
  const int model = FindModel(car);
  const int cachedSkin = FindSkin(car, requestedSkin_);
  // If the car sits in slot 1 but its skin is in no slot, modelSlot_ becomes 1 and only the skin
  // is read. With both cached, both ready flags stay false and Take has nothing to build.
  if (model >= 0) modelSlot_ = model;
  if (cachedSkin >= 0) skinSlot_ = cachedSkin;
  // The skin is read after the model (Pump); ready at once only when both
  // are cached, so a cached skin never dresses another car's model.
  if (model < 0) ReadModel();
  else if (cachedSkin < 0) ReadSkin(requestedSkin_);
  else state_ = kReady;
}

void MenuCarLoader::SetSkin(int skin) {
  reader_.Cancel();
  modelReady_ = skinReady_ = false;
  reading_ = kReadingNothing;
  state_ = kLoadingSkin;
  // ReadSkin makes its path from requestedCar_, which may still name a car whose load has just
  // been dropped.
  requestedCar_ = currentCar_;
  // As in Load: a skin without a file is skin 1, which may well be cached;
  // looked up as itself it would be read again into a slot of its own.
  requestedSkin_ = SkinFileExists(currentCar_, skin) ? skin : 1;
  const int cached = FindSkin(currentCar_, requestedSkin_);
  // A skin that has to be read is put on later, by Pump. A cached one is put on right here and no
  // Pump is needed.
  if (cached < 0) return ReadSkin(requestedSkin_);
  skinSlot_ = cached;
  currentSkin_ = requestedSkin_;
  DressModel();
  state_ = kIdle;
  MoveToFront(skinOrder_, cached);
}

void MenuCarLoader::Pump() {
  if (reading_ == kReadingNothing || !FinishRead()) return;
  if (state_ == kLoadingCar) {
    if (reading_ == kReadingModel) {
      modelReady_ = true;
      const int cached = FindSkin(requestedCar_, requestedSkin_);
      // The model's bytes stay in modelBuffer_ while the skin goes into its own buffer. ReadSkin
      // has set reading_ again, so the early return leaves the loader in kLoadingCar for the next
      // Pump.
      if (cached < 0) {
        ReadSkin(requestedSkin_);
        return;
      }
      // skinReady_ stays false, which tells Take that this skin already has its texture.
      skinSlot_ = cached;
    } else {
      skinReady_ = true;
    }
    state_ = kReady;
    reading_ = kReadingNothing;
  } else if (state_ == kLoadingSkin) {
    skinReady_ = true;
    state_ = kIdle;
    reading_ = kReadingNothing;
    // Safe to install at once because currentCar_ already is the skin's car. After a Load this has
    // to wait for Take, which updates currentCar_ first.
    InstallSkin();
  }
}

SceneNode* MenuCarLoader::Take() {
  // Each load can be taken once: the state falls back to kIdle below, and a further call gives
  // null.
  if (state_ != kReady) return nullptr;
  currentCar_ = requestedCar_;
  currentSkin_ = requestedSkin_;
  // The model comes before the skin, because InstallSkin ends by dressing the model in modelSlot_.
  if (modelReady_) BuildModel();
  if (skinReady_) InstallSkin();
  // Needed for cached slots; newly filled ones are in front already. With the shown car in front,
  // the next BuildModel replaces the other model.
  MoveToFront(modelOrder_, modelSlot_);
  MoveToFront(skinOrder_, skinSlot_);
  state_ = kIdle;
  // A cached model may still point at a texture whose skin slot has been reused since it was last
  // shown, so it is dressed again before its node is handed out.
  DressModel();
  return &models_[size_t(modelSlot_)].node;
}

const Material* MenuCarLoader::SkinMaterial() const {
  const ModelSlot& slot = models_[size_t(modelSlot_)];
  return slot.skinMaterial >= 0 ? slot.materials[size_t(slot.skinMaterial)].get() : nullptr;
}

const Material* MenuCarLoader::FindMaterial(const std::string& name) const {
  for (const auto& m : models_[size_t(modelSlot_)].materials)
    if (m->name == name) return m.get();
  return nullptr;
}

void MenuCarLoader::DressModel() {
  ModelSlot& model = models_[size_t(modelSlot_)];
  // An empty slot, or a model without a "body" material, has nothing to dress.
  if (model.car < 0 || model.skinMaterial < 0) return;
  model.materials[size_t(model.skinMaterial)]->textures[0] = skins_[size_t(skinSlot_)].texture;
}

void MenuCarLoader::InstallSkin() {
  // The least recently used slot is given up, and its texture reference is released before the new
  // texture is made.
  skinSlot_ = skinOrder_.back();
  MoveToFront(skinOrder_, skinSlot_);
  SkinSlot& slot = skins_[size_t(skinSlot_)];
  slot.car = currentCar_;
  slot.skin = skinRead_;
  currentSkin_ = requestedSkin_;
  if (slot.texture) slot.texture->Release();
  slot.texture = nullptr;
  skinReady_ = false;
  // The device's loader names no file when it refuses one.
  const std::string path = SkinPath(currentCar_, skinRead_);
  std::string error;
  DdsHeader header;
  // The parsed header is not used further; the check is there so that a bad file stops with its
  // path in the message.
  if (!ParseDds(skinBuffer_.data(), skinBuffer_.size(), &header, &error))
    FatalError("Menu car skin '%s' is not a DDS texture: %s", path.c_str(), error.c_str());
  // Without a renderer the slot keeps a null texture, and the model is dressed with that.
  if (Renderer* renderer = CurrentRenderer())
    slot.texture = renderer->CreateTextureFromMemory(nullptr, skinBuffer_.data(), skinBuffer_.size(), 0);
  DressModel();
}

// The model file takes a plain function, so the loader travels along as the user pointer set in
// BuildModel.
Material* MenuCarLoader::MaterialCallback(const MaterialRecord& record, void* user) {
  return static_cast<MenuCarLoader*>(user)->CreateMaterial(record);
}

Material* MenuCarLoader::CreateMaterial(const MaterialRecord& record) {
  // Valid only during LoadFromBytes, the one time building_ points at a slot.
  ModelSlot& slot = *building_;
  auto owned = std::make_unique<Material>();
  Material& m = *owned;
  m.name = record.name;
  m.flags = record.flags;
  m.blendMode = record.blendMode;
  std::memcpy(m.color1, record.colors[0], sizeof m.color1);
  std::memcpy(m.color2, record.colors[1], sizeof m.color2);
  std::memcpy(m.color3, record.colors[2], sizeof m.color3);
  std::memcpy(m.color4, record.colors[3], sizeof m.color4);
  int shader = int(record.shader);
  // The index is the count before this material is added, so a third material gets 2. An index
  // stays valid while the list grows.
  if (record.name == "body") {
    // The skin material: its texture is the skin slot's.
    slot.skinMaterial = int(slot.materials.size());
  } else if (TextureCache* cache = TextureCache::Instance();
             cache && !record.textures[0].empty() && record.textures[0] != "-") {
    m.textures[0] = cache->GetTexture(record.textures[0].c_str(), kMenuCarBucket, 0);
  }
  // Shaders 5 and 6 take both environment maps. Shaders 7 to 12 take just the second one and are
  // then set up as shader 3.
  if (shader == 5) {
    m.textures[1] = environment_[0];
    m.textures[2] = environment_[1];
  } else if (shader == 6) {
    m.textures[1] = environment_[0];
    m.textures[2] = environment_[1];
    m.blendMode = kBlendWindowed;
    m.flags &= ~uint32_t(kMaterialAlphaTest);
    // The glass adds its colour over what shows through: the car's window
    // brightness scales it.
    for (int i = 0; i < 3; ++i) m.color1[i] *= slot.windowBrightness;
  } else if (shader >= 7 && shader <= 12) {
    m.textures[1] = environment_[1];
    shader = 3;
  }
  if (Renderer* renderer = CurrentRenderer()) SetMaterialShader(m, *renderer, shader);
  // The slot owns the material and the model gets a plain pointer. Each material is allocated on
  // its own, so a growing list does not move it.
  slot.materials.push_back(std::move(owned));
  return &m;
}

void MenuCarLoader::BuildModel() {
  // Reuses the least recently used slot, whose old car leaves the scene before its objects are
  // destroyed.
  modelSlot_ = modelOrder_.back();
  MoveToFront(modelOrder_, modelSlot_);
  ModelSlot& slot = models_[size_t(modelSlot_)];
  slot.node.Detach();
  slot.Release();
  slot.car = requestedCar_;

  // The brightness of the windows from the car's row of the database.
  slot.windowBrightness = kDefaultWindowBrightness;
  // Has to be settled before the model is loaded, because CreateMaterial scales the glass colour
  // by it: 0.8 at the default 0.75 becomes 0.6. A missing database, row or property leaves the
  // default.
  const CarDatabase* cars = CarDatabase::Instance();
  const int row = cars ? cars->TableIndexOf(slot.car) : -1;
  if (PropertyDb* root = GetPropertyDb(); root && row >= 0) {
    const std::string path = Format("Velvane2.Cars.Car[%d]", row);
    const PropertyDb* table = root->FindTable(path.c_str(), false);
    if (table && table->HasProperty("WindowBrightness")) slot.windowBrightness = table->GetFloat("WindowBrightness");
  }

  // The search paths must be set before LoadFromBytes, whose material callback asks the texture
  // cache for textures by name.
  TextureCache::SetSearchPath(Format("data/cars/car_%i", slot.car).c_str());
  TextureCache::SetSearchPath2("data/cars/shared");
  Renderer* renderer = CurrentRenderer();
  if (!renderer) FatalError("No renderer to build the menu car '%s'", ModelPath(slot.car).c_str());
  const std::string path = ModelPath(slot.car);
  slot.model = std::make_unique<ModelFile>();
  slot.model->materialCallback = &MenuCarLoader::MaterialCallback;
  slot.model->userData = this;
  building_ = &slot;
  std::string error;
  const bool built = slot.model->LoadFromBytes(modelBuffer_.data(), modelBuffer_.size(), *renderer, path.c_str(), error);
  building_ = nullptr;
  if (!built) {
    if (error == "Invalid stream") FatalError("Invalid stream in file<%s>", path.c_str());
    FatalError("Invalid model file<%s>: %s", path.c_str(), error.c_str());
  }
  modelReady_ = false;
  // Textures the preload did not bring load now, on the frame that shows the car.
  if (TextureCache* cache = TextureCache::Instance()) {
    int unloaded = 0;
    // Adds one for each texture in the bucket without the attempted bit; LoadNext then runs that
    // many times.
    for (DeviceTexture* texture : cache->Bucket(kMenuCarBucket)) unloaded += !(texture->state & kTexStateAttempted);
    for (; unloaded > 0; --unloaded) cache->LoadNext(kMenuCarBucket);
  }

  // One node over every object, bounded by them all.
  ModelFile& model = *slot.model;
  MenuCarNode& node = slot.node;
  node.local = node.world = Matrix4::Identity();
  Vector3 lo{0, 0, 0}, hi{0, 0, 0};
  // Tells whether a corner has been seen yet. A model without objects keeps a box of zero size at
  // the origin.
  bool any = false;
  for (size_t i = 0; i < model.objectCount; ++i) {
    MeshNode& mesh = model.objects[i];
    mesh.AttachTo(node);
    node.meshes.push_back(&mesh);
    // Every detail level counts, so the box still holds when the car is drawn at another level.
    for (int k = 0; k < mesh.lod.count; ++k) {
      const MeshLod& level = *mesh.lod.entries[k].level;
      for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose max or min per axis: 5, binary 101, is max x, min y, max
        // z. All eight are needed because a rotated object can have any of them outermost.
        const Vector3 p{corner & 1 ? level.boundsMax.x : level.boundsMin.x,
                        corner & 2 ? level.boundsMax.y : level.boundsMin.y,
                        corner & 4 ? level.boundsMax.z : level.boundsMin.z};
        const Vector3 q = mesh.local.TransformPoint(p);
        // The first corner replaces the zeros. Without this, a car spanning 2 to 4 on an axis
        // would get a box from 0 to 4.
        if (!any) lo = hi = q;
        any = true;
        Grow(lo, hi, q);
      }
    }
  }
  node.boundsMin = lo;
  node.boundsMax = hi;
  node.centre = (lo + hi) * 0.5f;
  // Half the box's diagonal, so the sphere encloses the box: sizes 4, 6 and 12 give halves 2, 3
  // and 6 and a radius of 7.
  node.radius = ((hi - lo) * 0.5f).Length();
}

}  // namespace vv
