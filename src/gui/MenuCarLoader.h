#pragma once

// Reads the menus' car models ("data/menu/cars/menucar_%i.qgm") and their
// skins ("data/menu/cars/car_%i/skin%i.dds") one file at a time without
// holding up the menus, and keeps the last two models and the last three
// skins, so that going back and forth between two cars or three skins
// reads nothing. A file is read whole on the file layer's worker, and the
// first Pump after it ends moves the loader on (as the background
// pictures' cache does). A model is built into device buffers and nodes
// only when the menu car takes it, on the frame that shows it. Called on
// the main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/BackgroundFileRead.h"
#include "render/Material.h"
#include "render/ModelFile.h"
#include "render/SceneNode.h"

namespace vv {

class DeviceTexture;
class Renderer;

// A menu car model under one node: its objects hang below it and it
// submits them all, so the scene files and moves the car as one.
class MenuCarNode : public MeshNode {
 public:
  void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) override;
  std::vector<MeshNode*> meshes;
};

class MenuCarLoader {
 public:
  // The read buffers' sizes; a larger file grows its buffer.
  static constexpr size_t kModelBufferBytes = 524288;
  static constexpr size_t kSkinBufferBytes = 2097152;
  static constexpr int kModelSlots = 2, kSkinSlots = 3;
  static constexpr float kDefaultWindowBrightness = 0.75f;

  enum State : int { kIdle = 0, kLoadingCar = 1, kLoadingSkin = 2, kReady = 3 };
  enum Reading : int { kReadingNothing = 0, kReadingModel = 1, kReadingSkin = 2 };

  MenuCarLoader(size_t modelBufferBytes, size_t skinBufferBytes);
  ~MenuCarLoader();
  MenuCarLoader(const MenuCarLoader&) = delete;
  MenuCarLoader& operator=(const MenuCarLoader&) = delete;

  // The two environment cube maps that shaders 5 to 12 reflect (either may
  // be null).
  void SetEnvironment(DeviceTexture* first, DeviceTexture* second) { environment_ = {first, second}; }

  // Starts loading a car with a skin; a new Load or SetSkin drops a read
  // under way and starts over.
  void Load(int car, int skin);
  // Changes the skin of the car last taken.
  void SetSkin(int skin);
  // Advances the read under way.
  void Pump();
  // Waits until the read under way has ended (the next Pump sees it).
  void WaitForRead() const { reader_.Wait(); }
  // The loaded car's node (only in state kReady; null otherwise).
  SceneNode* Take();

  static std::string ModelPath(int car);
  static std::string SkinPath(int car, int skin);
  static bool SkinFileExists(int car, int skin);

  int GetState() const { return state_; }
  int GetReading() const { return reading_; }
  int CurrentCar() const { return currentCar_; }
  int CurrentSkin() const { return currentSkin_; }
  // The car and skin each slot holds (-1: none).
  int ModelSlotCar(int slot) const { return models_[size_t(slot)].car; }
  int SkinSlotCar(int slot) const { return skins_[size_t(slot)].car; }
  int SkinSlotSkin(int slot) const { return skins_[size_t(slot)].skin; }
  // The shown car's window brightness and skin material.
  float WindowBrightness() const { return models_[size_t(modelSlot_)].windowBrightness; }
  const Material* SkinMaterial() const;
  // A material of the shown model by its name (null: none).
  const Material* FindMaterial(const std::string& name) const;
  // Files read so far.
  int ModelReads() const { return modelReads_; }
  int SkinReads() const { return skinReads_; }
  size_t ModelBufferCapacity() const { return modelBuffer_.capacity(); }

 private:
  struct ModelSlot {
    int car = -1;
    std::unique_ptr<ModelFile> model;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<DeviceTexture*> textures;   // one reference each
    MenuCarNode node;
    int skinMaterial = -1;
    float windowBrightness = kDefaultWindowBrightness;
    void Release();
  };
  struct SkinSlot {
    int car = -1, skin = -1;
    DeviceTexture* texture = nullptr;   // one reference
  };

  static Material* MaterialCallback(const MaterialRecord& record, void* user);
  Material* CreateMaterial(const MaterialRecord& record);
  void ReadModel();
  void ReadSkin(int skin);
  bool FinishRead();
  void BuildModel();
  void InstallSkin();
  // The shown model's skin material takes the skin slot's texture.
  void DressModel();
  int FindModel(int car) const;
  int FindSkin(int car, int skin) const;
  template <size_t N>
  static void MoveToFront(std::array<int, N>& order, int slot);

  int requestedCar_ = -1, requestedSkin_ = -1;
  bool modelReady_ = false, skinReady_ = false;
  int skinRead_ = 0;
  std::vector<uint8_t> modelBuffer_, skinBuffer_;
  BackgroundFileRead reader_;
  std::array<ModelSlot, kModelSlots> models_;
  std::array<SkinSlot, kSkinSlots> skins_;
  std::array<int, kModelSlots> modelOrder_{0, 1};
  std::array<int, kSkinSlots> skinOrder_{0, 1, 2};
  int modelSlot_ = 0, skinSlot_ = 0;
  int state_ = kIdle;
  int reading_ = kReadingNothing;
  int currentCar_ = -1, currentSkin_ = -1;
  std::array<DeviceTexture*, 2> environment_{nullptr, nullptr};
  // The slot being built, for the material callback.
  ModelSlot* building_ = nullptr;
  int modelReads_ = 0, skinReads_ = 0;
};

}  // namespace vv
