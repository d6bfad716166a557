#pragma once

// A texture, render target or depth buffer of the device, on an OpenGL
// texture object. Every one is in the program-wide texture list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/NodeList.h"
#include "core/String.h"
#include "render/DisplayMode.h"
#include "render/ResourceBase.h"

namespace vv {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

enum TextureKind : int {
  kKindNone = 0,
  kKindDepth = 1,
  kKind2D = 2,
  kKindCube = 4,
};

enum : uint32_t {
  kTexStateAttempted = 0x1,   // creation was attempted (the cache's "loaded")
  kTexStateLost = 0x2,        // released for a device reset
  kTexStateValid = 0x4,       // contents valid
};

enum : int {
  kPoolDefault = 0,
  kPoolManaged = 1,
};

enum : uint32_t {
  kUsageRenderTarget = 0x1,
  kUsageDepthStencil = 0x2,
  kUsageWriteOnly = 0x8,
  kUsageSoftwareProcessing = 0x10,
  kUsageDynamic = 0x200,
};

class DeviceTexture : public ResourceBase {
 public:
  // Appended to the texture list.
  DeviceTexture(const char* name, uint32_t flags);
  // Releases the GL object, leaves the list.
  ~DeviceTexture() override;

  // Loads a source rectangle of `source` (format code `sourceFormat`, rows
  // `sourcePitch` bytes apart) into a rectangle of a level, resampled with a
  // box filter. No rectangle: the whole level.
  virtual bool FillLevel(int face, int level, const Rect* dest, const void* source, int sourceFormat,
                         int sourcePitch, const Rect& sourceRect);
  // The level's memory in the texture's format; the rectangle is ignored and
  // the whole level is given. UnlockLevel uploads it.
  virtual bool LockLevel(int face, int level, int* pitch, void** bits, const Rect* rect, uint32_t flags);
  virtual void UnlockLevel(int face, int level);
  // Copies the first level of `source` (same size) into this texture.
  virtual void UpdateFrom(DeviceTexture* source);
  virtual void Unused() {}
  // Forgets kind, state, flags, id, sizes and the object without releasing.
  virtual void ResetFields();

  // GL object creation; each records its parameters and sets "attempted".
  bool Create2D(int width, int height, int levels, int format, uint32_t usage, int pool);
  bool CreateCube(int edge, int levels, int format);
  bool CreateDepth(int width, int height, int format);
  // Re-creates the object from the stored parameters (after a reset).
  bool Recreate();
  void ReleaseObject();

  // Texture addressing: clamp to the edge instead of repeating.
  void SetAddressClamp(bool u, bool v);

  // Uploads one level in the texture's own layout (LevelBytes of the
  // format); the fast path of DDS loading.
  bool UploadLevel(int face, int level, const uint8_t* data);

  int kind = kKindNone;
  int format = 0;
  uint32_t state = 0;
  uint32_t flags = 0;
  int id = 0;
  String name;
  int width = 0, height = 0, levels = 0;
  int extra[2] = {0, 0};
  size_t size = 0;
  uint32_t object = 0;          // GL texture name
  uint32_t glFormat = 0;        // GL internal format
  int pool = kPoolManaged;
  uint32_t usage = 0;
  DepthFormat depthFormat = DepthFormat::None;

  uint32_t GlTarget() const;

 private:
  // Storage of every face and level of a 2-D or cube texture.
  bool CreateColorObject(int levels);

  std::vector<uint8_t> lockBuffer_;
  int lockFace_ = -1, lockLevel_ = -1;
};

// The program-wide list of textures, in creation order.
NodeList<DeviceTexture>& TextureList();
// Ids become 1, 2, 3 ... in list order.
void RenumberTextureList();
// Bytes of every texture that has a GL object.
size_t TextureMemory();

// Around a device reset and at shutdown.
void ReleaseDefaultPoolTextures();
void RecreateDefaultPoolTextures();
void ReleaseAllTextures();

// Whether the current context takes S3TC blocks (set by the device).
void SetTextureCompressionSupport(bool s3tc);
bool TextureCompressionSupport();

}  // namespace vv
