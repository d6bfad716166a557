#pragma once

// The post-processing chain run on the finished picture: bloom of the bright
// parts, the radial (speed) blur towards a zoom centre and the colour filter
// through the remap texture. Bloom and radial blur work on small targets
// (smaller still at the low detail); only the colour filter and the final
// overlays touch full-size surfaces, and when both effects show, one pass
// puts both on the picture. At the low detail the small chain folds its
// passes together (a software renderer finishes each pass before the next
// can read it): the bright pass with the first blur, and with both effects
// showing the second blur, the sum and both radial passes into two more.

#include <string>

#include "render/Material.h"
#include "render/SurfaceRecord.h"

namespace vv {

class DeviceTexture;
class RenderDevice;
class Shader;
struct PostParams;
struct PostSettings;

inline constexpr int kPostTargetCount = 11;
inline constexpr int kPostTargetSize = 256;
// The small targets' side at the low detail: a quarter of the pixels for
// effects that are blurred and then spread over the whole screen anyway.
inline constexpr int kPostLowTargetSize = 128;
inline constexpr int kPostSceneTarget = 7;       // the picture
inline constexpr int kPostLuminanceTarget = 8;   // its luminance
inline constexpr int kPostOverlayTarget = 9;     // small, with alpha: the radial blur's overlay
inline constexpr int kPostSmallSceneTarget = 10; // small: the picture, filtered down, at low detail
inline constexpr const char* kRadialBlurMask = "data/global/filters/radialblur.tga";

enum PostShader {
  kPostCopy,
  kPostHighpass4,
  kPostHighpassLuminance,
  kPostBox4,
  kPostCombine2,
  kPostMask,
  kPostLuminanceToAlpha,
  kPostColorRemapByAlpha,
  kPostComposite,
  kPostOverlay,
  kPostOntoWindow,
  kPostBrightBlur,
  kPostBloomRadial,
  kPostRadialOverlay,
  kPostShaderCount,
};

class PostProcessor {
 public:
  // Creates the targets, shaders and mask (files read below `folder`, which
  // is empty for the game's own folder). Without render-target textures it
  // exists but is not ready and creates nothing.
  PostProcessor(RenderDevice& device, const std::string& folder);
  ~PostProcessor();
  PostProcessor(const PostProcessor&) = delete;
  PostProcessor& operator=(const PostProcessor&) = delete;

  bool Ready() const { return ready_; }
  // The small targets' width (kPostTargetSize, or kPostLowTargetSize) and
  // height (as wide, or fewer rows for a wide screen), made anew when they
  // change; the blurs keep their reach on the screen.
  void SetSmallSize(int size, int height = 0);
  int SmallSize() const { return smallSize_; }
  int SmallHeight() const { return smallHeight_; }
  DeviceTexture* Target(int index) const {
    return index >= 0 && index < kPostTargetCount ? targets_[index] : nullptr;
  }
  DeviceTexture* Mask() const { return mask_; }
  Shader* PostShaderAt(int index) const { return shaders_[index]; }

  // The colour filter: the current picture through the remap texture, back
  // onto the current target. False when the picture could not be copied.
  bool ColorFilter(DeviceTexture* remap);
  // Bloom, its overlay and the radial blur with its overlay, from the picture
  // in the scene target (or, `small`, the small scene target) onto the
  // current target.
  void Run(const PostSettings& settings, const PostParams& params, bool small = false);

  // The passes (a missing target or source skips the pass).
  void BrightPass(DeviceTexture* source, float threshold, float gain, bool fourTap, bool fromLuminance);
  void BoxBlurPass(int from, int to, int n);
  void AddPass(int from, int to, float factor);
  void CombinePass(DeviceTexture* scene, int bloom, int to, const float color[4], const float second[4]);
  void BloomOverlay(int target, const float color[4], bool show);
  void RadialPass(int from, int to, float zoom, const float center[2]);
  void MaskOverlay(int target, float opacity, bool show);
  // The bloom overlay and the radial blur's mask overlay in one unblended
  // pass over the picture in the scene target: the radial blur with the
  // mask times the opacity in its alpha goes into the overlay target first.
  // False when it cannot run.
  bool CompositePass(int bloom, int radial, const float color[4], float opacity);
  // The same from the small chain: both overlays into the overlay target,
  // premultiplied, then one blended full-size pass of that small texture.
  bool OverlayPass(int bloom, int radial, const float color[4], float opacity);
  // The small chain's usual settings (two bloom blurs, two radial passes,
  // both overlays) from the small scene target in three small passes where
  // the passes one by one take seven: each pass of a software renderer
  // waits for the one before it, whatever its size. Ends as OverlayPass
  // does. False (nothing drawn) for other settings or without its shaders.
  bool MergedSmallChain(const PostSettings& settings, const PostParams& params, float opacity);
  void CopyToScreen(DeviceTexture* texture);
  // The back buffer's picture with `overlay` times `color` over it
  // (premultiplied) drawn straight into the window, which stays the back
  // buffer until the frame is presented: one full-size pass where blending
  // the overlay on and copying the picture to the window took two. False
  // when the device cannot draw into its window.
  bool OntoWindow(DeviceTexture* overlay, const float color[4]);
  // The picture in `frame` drawn filtered into the small scene target: a
  // small draw where a scaled copy of the whole frame cost the driver a pass
  // over every pixel. False when it cannot run.
  bool SmallScene(DeviceTexture* frame);

 private:
  bool SetTarget(DeviceTexture* target, bool clear);
  // (Re)makes the targets of the small chain at smallSize_ x smallHeight_.
  void CreateSmallTargets();
  // The bright pass and the first box blur in one pass from `source` into
  // target `to`: the bright pass's four taps half a texel apart at each of
  // the blur's four. False when it cannot run.
  bool BrightBlurPass(DeviceTexture* source, int to, float threshold, float gain);
  // Box blur pass n's reach in texture coordinates, as BoxBlurPass takes it.
  void BlurReach(int n, float out[2]) const;
  // The radial pass's four quarters over a w x h target, their four taps
  // `zoom` of the way to `center`, in the quad record.
  void RadialQuads(float w, float h, float zoom, const float center[2]);
  // A pass of `shader` over the radial pass's quarters into `target`, with
  // pixel constants 3 to 5 and the slots' textures.
  void RadialShadedPass(DeviceTexture* target, int shader, float zoom, const float center[2],
                        const float* const constants[3], DeviceTexture* const slots[4]);
  // The small overlay target blended over the picture: into the window
  // when it can, else onto the current target.
  void DrawOverlay(DeviceTexture* overlay);
  // Draws the full-screen quad record's vertices with a shader.
  void Draw(int shader, DeviceTexture* const textures[4], uint32_t blendMode);
  // A quad of w x h pixels sampling `source` with `taps` texture sets, each
  // moved by its offset in source texels.
  void Quad(int width, int height, DeviceTexture* source, int taps, const float (*offsets)[2]);
  // Draws one tap of `texture` over the back buffer's size onto the current
  // target with the depth test passing always.
  void ScreenPass(int shader, DeviceTexture* texture, DeviceTexture* second, const float color[4],
                  uint32_t blendMode);

  RenderDevice& device_;
  bool ready_ = false;
  int smallSize_ = kPostTargetSize, smallHeight_ = kPostTargetSize;
  DeviceTexture* targets_[kPostTargetCount] = {};
  Material material_;
  SurfaceRecord surface_;
  Shader* shaders_[kPostShaderCount] = {};
  DeviceTexture* mask_ = nullptr;
  // Vertices of the last quad: one set (6 floats) or four (12 floats) each,
  // up to the radial pass's 24.
  float vertices_[24 * 12] = {};
};

}  // namespace vv
