/*
 * Draws bloom, radial blur and the colour filter as textured quads through a set of small and
 * full-size targets. Run drives the bloom and blur: bright parts are taken from a scene target,
 * blurred back and forth between small targets, joined with the scene for the radial blur, and
 * laid over the picture. Each pass binds a target, sets shader constants from register 3 up, fills
 * the shared vertex array and calls Draw. The scene target Run reads must hold the picture
 * beforehand; for the small chain SmallScene fills it. Passes that draw on the screen use whatever
 * target is bound, so the small passes are bracketed by PushRenderTarget and PopRenderTarget.
 */
#include "render/PostProcessor.h"

#include <algorithm>
#include <cstring>

#include "render/DeviceTexture.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"
#include "render/TextureFormat.h"
#include "render/VertexFormat.h"

namespace vv {
namespace {

// Entry i becomes shaders_[i], which the passes look up by the kPost shader constants, so the
// order here has to match those constants.
const char* const kShaderFiles[kPostShaderCount] = {
    "data/shader/post_copy.sha",         "data/shader/post_highpass4.sha",
    "data/shader/post_highpass_luminance.sha", "data/shader/post_box4.sha",
    "data/shader/post_combine2.sha",     "data/shader/post_mask.sha",
    "data/shader/post_luminance_to_alpha.sha", "data/shader/post_colorremap_by_alpha.sha",
    "data/shader/post_composite.sha",    "data/shader/post_overlay.sha",
    "data/shader/post_onto_window.sha",  "data/shader/post_bright_blur.sha",
    "data/shader/post_bloom_radial.sha", "data/shader/post_radial_overlay.sha",
};

// A position takes four floats and each coordinate pair two: 16 + 8 = 24 bytes with one tap, 16 +
// 32 = 48 with four.
constexpr uint32_t kOneTapFormat = kFvfXyzRhw | FvfTex(1);    // stride 24
constexpr uint32_t kFourTapFormat = kFvfXyzRhw | FvfTex(4);   // stride 48
constexpr int kBlendNone = 0, kBlendAlpha = 1, kBlendAdd = 2, kBlendPremultiplied = 7;
constexpr float kWhite[4] = {1, 1, 1, 1};
// A small target the bloom leaves free once it has its result (in 0 or 1).
constexpr int kSpareTarget = 2;

}  // namespace

PostProcessor::PostProcessor(RenderDevice& device, const std::string& folder) : device_(device) {
  // Without render-target textures nothing is created and ready_ is not set here, so SetSmallSize
  // then records sizes without making targets.
  if (!(device.GetDeviceInfo()->flags & kCapsRenderTargetTexture)) return;
  const int full = device.ChooseTextureFormat(kFormatA8R8G8B8, kKind2D, 1, 10);
  for (int i : {kPostSceneTarget, kPostLuminanceTarget})
    targets_[i] = device.CreateRenderTarget(nullptr, device.BackBufferWidth(), device.BackBufferHeight(), 1, full);
  CreateSmallTargets();
  material_.flags = kMaterialTwoSided | kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0 |
                    kMaterialClampU1 | kMaterialClampV1;
  surface_.primitiveType = kTriangleStrip;
  surface_.vertexCount = 4;
  surface_.primitiveCount = 2;
  // The surface points at this object's own vertices and material. Every draw reuses them, so a
  // pass has to fill the vertices just before its Draw.
  surface_.vertices = vertices_;
  surface_.objectData = &material_;
  for (int i = 0; i < kPostShaderCount; ++i)
    shaders_[i] = device.CreateShader("Default", (folder + kShaderFiles[i]).c_str(), 1);
  mask_ = device.LoadTexture(nullptr, (folder + kRadialBlurMask).c_str(), 10);
  device.EnablePostRemap();
  ready_ = true;
}

PostProcessor::~PostProcessor() {
  for (DeviceTexture*& t : targets_) {
    if (t) t->Release();
    t = nullptr;
  }
  if (mask_) mask_->Release();
}

// Replaces every target except the two that have the back buffer's size. The new textures hold no
// picture yet, and the old ones are released, so pointers taken from targets_ earlier must not be
// used after this.
void PostProcessor::CreateSmallTargets() {
  const int small = device_.ChooseTextureFormat(kFormatX8R8G8B8, kKind2D, 1, 10);
  const int full = device_.ChooseTextureFormat(kFormatA8R8G8B8, kKind2D, 1, 10);
  for (int i = 0; i < kPostTargetCount; ++i) {
    if (i == kPostSceneTarget || i == kPostLuminanceTarget) continue;
    if (targets_[i]) targets_[i]->Release();
    // The overlay target alone gets a format with alpha, since it carries the mask's opacity on to
    // the full-size pass.
    targets_[i] =
        device_.CreateRenderTarget(nullptr, smallSize_, smallHeight_, 1, i == kPostOverlayTarget ? full : small);
  }
}

void PostProcessor::SetSmallSize(int size, int height) {
  // A height of zero or less asks for a square: size 128 with height 0 gives 128 by 128.
  if (height <= 0) height = size;
  // An unchanged size returns before the targets are made again, so calling this each frame costs
  // nothing. A size of zero or less is ignored.
  if ((size == smallSize_ && height == smallHeight_) || size <= 0) return;
  smallSize_ = size;
  smallHeight_ = height;
  if (ready_) CreateSmallTargets();
}

// On a missing texture this returns false with the previous target still bound, so callers must
// skip their draw or they would paint over that target. Clearing is left out where an unblended
// quad covers everything, or where the draw adds to what is there.
bool PostProcessor::SetTarget(DeviceTexture* target, bool clear) {
  if (!target || !target->object) return false;
  device_.SetRenderTarget(target, nullptr, 0, 0, 0);
  device_.SetViewport(0, 0, target->width, target->height, 0);
  if (clear) device_.Clear(0, 1.0f, kClearTarget);
  return true;
}

// Fills the four corners of a strip covering width by height pixels of the target. Offsets are
// counted in texels of the source and turned into coordinates here. At width 256 the edges lie at
// -0.5 and 255.5, so pixel 0 reads u = 0.5 / 256, the centre of the first texel of an equally wide
// source.
void PostProcessor::Quad(int width, int height, DeviceTexture* source, int taps, const float (*offsets)[2]) {
  // Pixel centres sit on whole coordinates: the quad's edges lie half a
  // pixel outside them.
  const float x[2] = {-0.5f, float(width) - 0.5f}, y[2] = {-0.5f, float(height) - 0.5f};
  const int floats = taps == 1 ? 6 : 12;
  for (int corner = 0; corner < 4; ++corner) {
    float* v = &vertices_[corner * floats];
    // Bit 0 of the corner picks left or right and bit 1 top or bottom, which gives the order a
    // triangle strip needs: 0 and 1 above, 2 and 3 below.
    const int cx = corner & 1, cy = corner >> 1;
    v[0] = x[cx];
    v[1] = y[cy];
    v[2] = 0;
    v[3] = 1;
    for (int k = 0; k < taps; ++k) {
      v[4 + 2 * k] = float(cx) + offsets[k][0] / float(source->width);
      v[5 + 2 * k] = float(cy) + offsets[k][1] / float(source->height);
    }
  }
  surface_.vertexFormat = taps == 1 ? kOneTapFormat : kFourTapFormat;
  surface_.vertexStride = taps == 1 ? 24 : 48;
  surface_.vertexCount = 4;
  surface_.primitiveCount = 2;
}

// Draws the vertices as they stand into the bound target. A shader that is missing makes this a
// silent no-op, so passes that report success to their caller test their shaders first.
void PostProcessor::Draw(int shader, DeviceTexture* const textures[4], uint32_t blendMode) {
  if (!shaders_[shader]) return;
  material_.shader = shaders_[shader];
  for (int i = 0; i < 4; ++i) material_.textures[i] = textures[i];
  material_.blendMode = blendMode;
  // The vertex pointer stays the same from draw to draw, so this flag is what tells the device
  // that the contents behind it are new.
  surface_.flags |= kSurfaceVerticesChanged;
  if (device_.BeginMaterial(&material_) > 0) {
    // Taps past the edge repeat the edge on every slot, not only the two
    // the material clamps.
    device_.SetSamplerClamp(2, true, true);
    device_.SetSamplerClamp(3, true, true);
    device_.BeginPass(0);
    device_.CommitShaderChanges(surface_, 0);
    // The material does not cover slots 2 and 3, so their clamping is taken back here; otherwise
    // it would carry over to later draws.
    device_.SetSamplerClamp(2, false, false);
    device_.SetSamplerClamp(3, false, false);
  }
  device_.EndMaterial();
}

// Writes the bright parts of the source into small target 0, where the first blur expects them.
void PostProcessor::BrightPass(DeviceTexture* source, float threshold, float gain, bool fourTap,
                               bool fromLuminance) {
  if (!source || !SetTarget(targets_[0], true)) return;
  // The gain is cut at 4 so that k does not exceed 1: a gain of 2 gives 0.5, and a gain of 8 gives
  // 1.
  const float k = std::min(gain, 4.0f) * 0.25f;
  const float c3[4] = {threshold, threshold, threshold, 0}, c4[4] = {k, k, k, 0};
  const float c5[4] = {0.222f, 0.707f, 0.071f, 0};
  device_.SetPixelShaderConstants(3, c3, 1);
  device_.SetPixelShaderConstants(4, c4, 1);
  device_.SetPixelShaderConstants(5, c5, 1);
  // The four-tap flag of the bloom parameters is kept, but the tap count
  // follows the settings' luminance choice.
  (void)fourTap;
  if (!fromLuminance) {
    static const float kTaps[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    Quad(smallSize_, smallHeight_, source, 4, kTaps);
    DeviceTexture* const slots[4] = {source, source, source, source};
    Draw(kPostHighpass4, slots, kBlendNone);
  } else {
    static const float kTap[1][2] = {{0, 0}};
    Quad(smallSize_, smallHeight_, source, 1, kTap);
    DeviceTexture* const slots[4] = {source, nullptr, nullptr, nullptr};
    Draw(kPostHighpassLuminance, slots, kBlendNone);
  }
}

// Blurs one small target into another with four diagonal taps. The two indices must differ,
// because a texture cannot be read while it is being drawn to. A higher n reaches further, so
// successive passes widen the blur.
void PostProcessor::BoxBlurPass(int from, int to, int n) {
  DeviceTexture* source = Target(from);
  if (!source || !SetTarget(Target(to), true)) return;
  // The taps' reach is counted in the full small size's texels, so that a
  // smaller target blurs as far on the screen; fewer rows reach as far down.
  const float d = (float(n) + 0.5f) * float(smallSize_) / float(kPostTargetSize);
  const float e = d * float(smallHeight_) / float(smallSize_);
  const float taps[4][2] = {{-d, -e}, {d, -e}, {-d, e}, {d, e}};
  Quad(smallSize_, smallHeight_, source, 4, taps);
  DeviceTexture* const slots[4] = {source, source, source, source};
  Draw(kPostBox4, slots, kBlendNone);
}

// Adds one target, scaled by factor, to the contents of another. The destination is not cleared,
// since its contents are the other half of the sum.
void PostProcessor::AddPass(int from, int to, float factor) {
  DeviceTexture* source = Target(from);
  if (!source || !SetTarget(Target(to), false)) return;
  const float c3[4] = {factor, factor, factor, factor};
  device_.SetPixelShaderConstants(3, c3, 1);
  static const float kTap[1][2] = {{0, 0}};
  Quad(smallSize_, smallHeight_, source, 1, kTap);
  DeviceTexture* const slots[4] = {source, nullptr, nullptr, nullptr};
  Draw(kPostCopy, slots, kBlendAdd);
}

// Joins the bloom and the scene in a small target, each scaled by its own constant, as the picture
// the radial blur starts from.
void PostProcessor::CombinePass(DeviceTexture* scene, int bloom, int to, const float color[4],
                                const float second[4]) {
  DeviceTexture* source = Target(bloom);
  if (!scene || !source || !SetTarget(Target(to), true)) return;
  device_.SetPixelShaderConstants(3, color, 1);
  device_.SetPixelShaderConstants(4, second, 1);
  // Set 0 runs over the bloom target, set 1 over the scene.
  static const float kTaps[4][2] = {{-0.5f, -0.5f}, {-0.5f, -0.5f}, {0, 0}, {0, 0}};
  Quad(smallSize_, smallHeight_, source, 4, kTaps);
  // Quad divides offsets by the size of the bloom target, which is wrong for the scene, so set 1
  // is rewritten with the scene's own size. A scene 1024 wide is shifted by 0.5 / 1024.
  for (int corner = 0; corner < 4; ++corner) {
    float* v = &vertices_[corner * 12];
    v[6] = float(corner & 1) - 0.5f / float(scene->width);
    v[7] = float(corner >> 1) - 0.5f / float(scene->height);
  }
  DeviceTexture* const slots[4] = {source, scene, nullptr, nullptr};
  Draw(kPostCombine2, slots, kBlendNone);
}

// Draws a texture over the bound target at the back buffer's size, so the small targets have to be
// popped first. It ends with the depth comparison at less-or-equal, whatever it was before.
void PostProcessor::ScreenPass(int shader, DeviceTexture* texture, DeviceTexture* second, const float color[4],
                               uint32_t blendMode) {
  if (!texture || !texture->object) return;
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  device_.SetPixelShaderConstants(3, color, 1);
  static const float kTap[1][2] = {{0, 0}};
  Quad(device_.BackBufferWidth(), device_.BackBufferHeight(), texture, 1, kTap);
  DeviceTexture* const slots[4] = {texture, second, nullptr, nullptr};
  Draw(shader, slots, blendMode);
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
}

void PostProcessor::BloomOverlay(int target, const float color[4], bool show) {
  // Showing the bloom replaces the picture with it instead of adding it.
  ScreenPass(kPostCopy, Target(target), nullptr, color, show ? kBlendNone : kBlendAdd);
}

void PostProcessor::MaskOverlay(int target, float opacity, bool show) {
  const float c3[4] = {1, 1, 1, opacity};
  ScreenPass(kPostMask, Target(target), mask_, c3, show ? kBlendNone : kBlendAlpha);
}

// Lays the bloom and the masked blur over the picture with one full-size draw that replaces the
// screen. Every requirement is tested before any state changes, so on false the screen is
// untouched and Run can draw the two overlays separately.
bool PostProcessor::CompositePass(int bloom, int radial, const float color[4], float opacity) {
  DeviceTexture* scene = targets_[kPostSceneTarget];
  DeviceTexture* overlay = targets_[kPostOverlayTarget];
  DeviceTexture* glow = Target(bloom);
  DeviceTexture* blur = Target(radial);
  // The scene is read texel for pixel: it must have the back buffer's size.
  if (!shaders_[kPostComposite] || !shaders_[kPostMask] || !scene || !scene->object || !overlay ||
      !overlay->object || !glow || !glow->object || !blur || !blur->object ||
      scene->width != device_.BackBufferWidth() || scene->height != device_.BackBufferHeight())
    return false;
  static const float kTap[1][2] = {{0, 0}};
  // The mask's alpha at the overlay's size: smooth, it loses nothing there,
  // and the full-size pass reads one small texture instead of two.
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  if (SetTarget(overlay, false)) {
    const float c3[4] = {1, 1, 1, opacity};
    device_.SetPixelShaderConstants(3, c3, 1);
    Quad(overlay->width, overlay->height, blur, 1, kTap);
    DeviceTexture* const slots[4] = {blur, mask_, nullptr, nullptr};
    Draw(kPostMask, slots, kBlendNone);
  }
  device_.PopRenderTarget();
  // Register 3 held the opacity for the mask draw, so the bloom colour has to be set after it.
  device_.SetPixelShaderConstants(3, color, 1);
  Quad(device_.BackBufferWidth(), device_.BackBufferHeight(), scene, 1, kTap);
  DeviceTexture* const slots[4] = {scene, glow, overlay, nullptr};
  Draw(kPostComposite, slots, kBlendNone);
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  return true;
}

// Merges bloom and masked blur into the small overlay target, then puts that over the picture in
// one full-size draw. Unlike CompositePass it does not read the scene target, so it suits the
// small chain, which has no full-size copy.
bool PostProcessor::OverlayPass(int bloom, int radial, const float color[4], float opacity) {
  DeviceTexture* overlay = targets_[kPostOverlayTarget];
  DeviceTexture* glow = Target(bloom);
  DeviceTexture* blur = Target(radial);
  if (!shaders_[kPostOverlay] || !shaders_[kPostCopy] || !overlay || !overlay->object || !glow || !glow->object ||
      !blur || !blur->object)
    return false;
  static const float kTap[1][2] = {{0, 0}};
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  if (SetTarget(overlay, false)) {
    const float c4[4] = {1, 1, 1, opacity};
    device_.SetPixelShaderConstants(3, color, 1);
    device_.SetPixelShaderConstants(4, c4, 1);
    Quad(overlay->width, overlay->height, glow, 1, kTap);
    DeviceTexture* const slots[4] = {glow, blur, mask_, nullptr};
    Draw(kPostOverlay, slots, kBlendNone);
  }
  device_.PopRenderTarget();
  // Either route inside DrawOverlay ends with the depth comparison at less-or-equal, so it is not
  // restored here.
  DrawOverlay(overlay);
  return true;
}

void PostProcessor::DrawOverlay(DeviceTexture* overlay) {
  // The one full-size pass: a single small texture, premultiplied.
  if (!OntoWindow(overlay, kWhite)) ScreenPass(kPostCopy, overlay, nullptr, kWhite, kBlendPremultiplied);
}

void PostProcessor::BlurReach(int n, float out[2]) const {
  // The small size cancels out: both results are (n + 0.5) / kPostTargetSize, the same reach
  // BoxBlurPass gets once Quad has divided its offsets. For n = 1 that is 1.5 / kPostTargetSize on
  // each axis.
  const float d = (float(n) + 0.5f) * float(smallSize_) / float(kPostTargetSize);
  out[0] = d / float(smallSize_);
  out[1] = d / float(smallSize_);
}

// Does the work of BrightPass and the first BoxBlurPass in one draw. The blur's reach goes to the
// shader as a constant because the quad itself has a single tap. On false nothing has been drawn,
// and Run takes the separate passes.
bool PostProcessor::BrightBlurPass(DeviceTexture* source, int to, float threshold, float gain) {
  if (!shaders_[kPostBrightBlur] || !source || !source->object || !SetTarget(Target(to), false)) return false;
  float first[2];
  BlurReach(0, first);
  const float k = std::min(gain, 4.0f) * 0.25f;
  const float c3[4] = {threshold, threshold, threshold, 0}, c4[4] = {k, k, k, 0};
  const float c5[4] = {0.5f / float(source->width), 0.5f / float(source->height), first[0], first[1]};
  device_.SetPixelShaderConstants(3, c3, 1);
  device_.SetPixelShaderConstants(4, c4, 1);
  device_.SetPixelShaderConstants(5, c5, 1);
  static const float kTap[1][2] = {{0, 0}};
  Quad(smallSize_, smallHeight_, source, 1, kTap);
  DeviceTexture* const slots[4] = {source, nullptr, nullptr, nullptr};
  Draw(kPostBrightBlur, slots, kBlendNone);
  return true;
}

// Draws the radial quads with a shader that does more than average its taps. constants[i] goes to
// register 3 + i, and the surface is put back to four corners afterwards.
void PostProcessor::RadialShadedPass(DeviceTexture* target, int shader, float zoom, const float center[2],
                                     const float* const constants[3], DeviceTexture* const slots[4]) {
  if (!SetTarget(target, false)) return;
  for (int i = 0; i < 3; ++i) device_.SetPixelShaderConstants(3 + i, constants[i], 1);
  RadialQuads(float(target->width), float(target->height), zoom, center);
  Draw(shader, slots, kBlendNone);
  surface_.vertexCount = 4;
  surface_.primitiveCount = 2;
}

// Does the whole small chain in three small draws and one full-size one, where the separate passes
// take six small ones. The shaders fix the number of steps, so it applies only to exactly two
// bloom and two radial passes. False comes before any state change, and Run then goes the long
// way.
bool PostProcessor::MergedSmallChain(const PostSettings& settings, const PostParams& params, float opacity) {
  DeviceTexture* scene = targets_[kPostSmallSceneTarget];
  DeviceTexture* overlay = targets_[kPostOverlayTarget];
  DeviceTexture* blurred = targets_[0];
  DeviceTexture* radial = targets_[1];
  if (settings.bloomDownsampled || settings.bloomFromLuminance || settings.bloomPasses != 2 ||
      settings.radialBlurPasses != 2 || !shaders_[kPostBrightBlur] || !shaders_[kPostBloomRadial] ||
      !shaders_[kPostRadialOverlay] || !shaders_[kPostCopy] || !scene || !scene->object || !overlay ||
      !overlay->object || !blurred || !blurred->object || !radial || !radial->object)
    return false;
  const float tx = 1.0f / float(smallSize_), ty = 1.0f / float(smallHeight_);
  float second[2];
  BlurReach(1, second);
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  BrightBlurPass(scene, 0, params.threshold, params.gain);
  // The second blur added to the picture, read where the radial blur's
  // first pass reads it.
  const float zoom = settings.radialBlurZoomStart;
  // The minus half texel is the shift CombinePass gives its taps. The matching constant of the
  // next draw is plus half a texel, because RadialQuads gives pixel 0 the coordinate 0 while the
  // first texel's centre is at half a texel.
  const float back[4] = {-0.5f * tx, -0.5f * ty, second[0], second[1]};
  const float* const combine[3] = {params.bloomColor, kWhite, back};
  DeviceTexture* const combineSlots[4] = {blurred, scene, nullptr, nullptr};
  RadialShadedPass(radial, kPostBloomRadial, zoom, settings.radialBlurZoomCenter, combine, combineSlots);
  // The second radial pass under the mask over the bloom, into the overlay.
  const float masked[4] = {1, 1, 1, opacity}, on[4] = {0.5f * tx, 0.5f * ty, second[0], second[1]};
  const float* const over[3] = {params.bloomColor, masked, on};
  DeviceTexture* const overSlots[4] = {radial, blurred, mask_, nullptr};
  // The zoom compounds as it does in Run's loop: with 0.97 for both values the second pass uses
  // 0.9409.
  RadialShadedPass(overlay, kPostRadialOverlay, zoom * settings.radialBlurZoomMultiplier,
                   settings.radialBlurZoomCenter, over, overSlots);
  device_.PopRenderTarget();
  DrawOverlay(overlay);
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  return true;
}

// Fills the small scene target from the full-size frame and has to run before Run is called with
// small set.
bool PostProcessor::SmallScene(DeviceTexture* frame) {
  DeviceTexture* small = targets_[kPostSmallSceneTarget];
  if (!frame || !frame->object || !shaders_[kPostBox4] || !small || !small->object) return false;
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  if (SetTarget(small, false)) {
    // Four filtered taps spread over the frame's pixels under each small
    // texel: one tap alone read a few of them and let small bright parts
    // flicker in and out of the bloom.
    const float bx = float(frame->width) / float(small->width) * 0.25f;
    const float by = float(frame->height) / float(small->height) * 0.25f;
    const float taps[4][2] = {{-bx, -by}, {bx, -by}, {-bx, by}, {bx, by}};
    Quad(small->width, small->height, frame, 4, taps);
    DeviceTexture* const slots[4] = {frame, frame, frame, frame};
    Draw(kPostBox4, slots, kBlendNone);
  }
  device_.PopRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  small->state |= kTexStateValid;
  return true;
}

// Draws the finished picture and an overlay into the window in a single pass. BeginWindowTarget is
// tested last because it switches the target, which must not happen when another condition already
// rules this route out.
bool PostProcessor::OntoWindow(DeviceTexture* overlay, const float color[4]) {
  DeviceTexture* frame = device_.BackBufferTexture();
  if (!shaders_[kPostOntoWindow] || !frame || !overlay || !overlay->object || device_.DrawsIntoWindow() ||
      !device_.BeginWindowTarget())
    return false;
  // The whole picture goes over, whichever view's viewport is set; a
  // reduced picture is drawn up to the window's size, filtered.
  const int width = device_.BackBufferWidth(), height = device_.BackBufferHeight();
  int x = 0, y = 0, w = 0, h = 0;
  // The caller's viewport is kept and put back after the draw, since the quad needs the whole back
  // buffer area.
  device_.GetViewport(&x, &y, &w, &h);
  device_.SetViewport(0, 0, width, height, 0);
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  device_.SetPixelShaderConstants(3, color, 1);
  static const float kTap[1][2] = {{0, 0}};
  Quad(width, height, frame, 1, kTap);
  DeviceTexture* const slots[4] = {frame, overlay, nullptr, nullptr};
  Draw(kPostOntoWindow, slots, kBlendNone);
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  device_.SetViewport(x, y, w, h, 0);
  return true;
}

void PostProcessor::CopyToScreen(DeviceTexture* texture) { ScreenPass(kPostCopy, texture, nullptr, kWhite, kBlendNone); }

// One step of the radial blur, from one small target into a different one. The positions use the
// source's size, which fits because the small targets share one size.
void PostProcessor::RadialPass(int from, int to, float zoom, const float center[2]) {
  DeviceTexture* source = Target(from);
  if (!source || !SetTarget(Target(to), false)) return;
  RadialQuads(float(source->width), float(source->height), zoom, center);
  DeviceTexture* const slots[4] = {source, source, source, source};
  Draw(kPostBox4, slots, kBlendNone);
  surface_.vertexCount = 4;
  surface_.primitiveCount = 2;
}

// Fills the vertex array with a grid of three by three points whose taps lead from each point
// towards the centre. Positions go from 0 to the full width without Quad's half-pixel shift.
void PostProcessor::RadialQuads(float w, float h, float zoom, const float center[2]) {
  // Four quarters of six vertices each, joined into one strip by their
  // repeated first and last corners.
  static const int kQuarters[4][4] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}, {1, 1, 2, 2}};
  static const int kCorners[6][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}};
  for (int q = 0; q < 4; ++q) {
    for (int c = 0; c < 6; ++c) {
      float* v = &vertices_[(q * 6 + c) * 12];
      // A corner picks its x and y from its quarter: quarter 1 is {1, 0, 2, 1}, and its corner {1,
      // 0} gives hx = 2 and hy = 0, the top right of the target.
      const int hx = kQuarters[q][kCorners[c][0] * 2], hy = kQuarters[q][1 + kCorners[c][1] * 2];
      v[0] = w * 0.5f * float(hx);
      v[1] = h * 0.5f * float(hy);
      v[2] = 0;
      v[3] = 1;
      const float u = 0.5f * float(hx), t = 0.5f * float(hy);
      const bool middle = hx == 1 && hy == 1;
      for (int k = 0; k < 4; ++k) {
        // The four taps are spread evenly over the zoom: at 0.97 they move 0, 0.01, 0.02 and 0.03
        // of the way to the centre, so the first one reads the point itself.
        const float f = (1.0f - zoom) * float(k) / 3.0f;
        v[4 + 2 * k] = middle ? 0.5f : u + (center[0] - u) * f;
        v[5 + 2 * k] = middle ? 0.5f : t + (center[1] - t) * f;
      }
    }
  }
  surface_.vertexFormat = kFourTapFormat;
  surface_.vertexStride = 48;
  // A strip of 24 vertices makes 22 triangles. Those that join two quarters have repeated corners
  // and no area, so they draw nothing.
  surface_.vertexCount = 24;
  surface_.primitiveCount = 22;
}

// Recolours the picture by its brightness: the screen is copied to the scene target, its luminance
// goes into the alpha of the second target, and that alpha picks a colour from the remap. False
// means the copy failed and the screen is unchanged.
bool PostProcessor::ColorFilter(DeviceTexture* remap) {
  DeviceTexture* scene = targets_[kPostSceneTarget];
  DeviceTexture* luminance = targets_[kPostLuminanceTarget];
  if (!scene || !luminance || !device_.CopyRenderTargetTo(scene)) return false;
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  device_.PushRenderTarget();
  static const float kTap[1][2] = {{0, 0}};
  if (SetTarget(luminance, false)) {
    const float c5[4] = {0.296875f, 0.59375f, 0.1171875f, 0};
    device_.SetPixelShaderConstants(5, c5, 1);
    Quad(luminance->width, luminance->height, scene, 1, kTap);
    DeviceTexture* const slots[4] = {scene, nullptr, nullptr, nullptr};
    Draw(kPostLuminanceToAlpha, slots, kBlendNone);
  }
  // The scene target can be overwritten here because the luminance pass has already read it.
  // Without a remap it still holds the plain copy, and that goes back to the screen.
  if (remap && SetTarget(scene, false)) {
    Quad(scene->width, scene->height, luminance, 1, kTap);
    DeviceTexture* const slots[4] = {luminance, remap, nullptr, nullptr};
    Draw(kPostColorRemapByAlpha, slots, kBlendNone);
  }
  device_.PopRenderTarget();
  CopyToScreen(scene);
  return true;
}

// Draws the bloom and the radial blur for one frame over the bound target. The bloom's result ends
// in small target 0 or 1, and the other of the two takes the picture for the radial blur.
void PostProcessor::Run(const PostSettings& settings, const PostParams& params, bool small) {
  // A first level of 64 is stored as 0.5, so a strength of 1 gives an opacity of 0.5.
  const float opacity = settings.radialBlurStrength * params.levels[0];
  // Blended in at no opacity the radial blur leaves the picture as it is:
  // neither it nor its overlay is drawn then.
  const bool radial = opacity > 0.0f || settings.radialBlurShow;
  // Both overlays blended in one after the other are one pass over the
  // scene target's copy of the picture: the radial blur then keeps the
  // bloom and takes a spare target instead.
  const bool together = radial && !settings.bloomDisable && !settings.bloomShow && !settings.radialBlurShow;
  if (small && together && MergedSmallChain(settings, params, opacity)) return;
  DeviceTexture* scene = targets_[small ? kPostSmallSceneTarget : kPostSceneTarget];
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  int result = 0;
  // The small chain takes the bright pass and the first blur in one pass.
  const bool merged = small && !settings.bloomDownsampled && !settings.bloomFromLuminance &&
                      settings.bloomPasses >= 1 &&
                      BrightBlurPass(scene, 1, params.threshold, params.gain);
  if (!merged) BrightPass(scene, params.threshold, params.gain, params.fourTap, settings.bloomFromLuminance);
  if (merged) {
    result = 1;
    for (int m = 1; m < settings.bloomPasses; ++m) {
      // The bright blur left its result in 1, so pass 1 goes from 1 to 0 and pass 2 from 0 to 1.
      // Two bloom passes end in target 0 here, as they do in the unmerged loop below.
      result = m % 2 == 0 ? 1 : 0;
      BoxBlurPass(1 - result, result, m);
    }
  } else if (settings.bloomDownsampled) {
    // Each level is blurred from the one before and added to target 1 at half the previous weight:
    // three passes give the first blur plus 0.5 of the second and 0.25 of the third. The limit of
    // 6 keeps the highest target index at 6.
    const int n = std::min(settings.bloomPasses, 6);
    if (n >= 1) {
      BoxBlurPass(0, 1, 0);
      float factor = 0.5f;
      for (int i = 1; i < n; ++i, factor *= 0.5f) {
        BoxBlurPass(i, i + 1, i);
        AddPass(i + 1, 1, factor);
      }
      result = 1;
    }
  } else {
    for (int m = 0; m < settings.bloomPasses; ++m) {
      result = m % 2 == 0 ? 1 : 0;
      BoxBlurPass(1 - result, result, m);
    }
  }
  const int other = 1 - result;
  // The picture with its bloom feeds the radial blur alone.
  if (radial) CombinePass(scene, result, other, params.bloomColor, kWhite);
  device_.PopRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  if (!together) {
    // The small chain's bloom alone is added onto the picture as it goes
    // into the window.
    const float added[4] = {params.bloomColor[0], params.bloomColor[1], params.bloomColor[2], 0};
    const bool intoWindow = small && !radial && !settings.bloomShow && !settings.bloomDisable &&
                            OntoWindow(Target(result), added);
    // The bloom has to be on the screen before the radial passes start, because in this branch
    // they use its target as their second buffer.
    if (!settings.bloomDisable && !intoWindow) BloomOverlay(result, params.bloomColor, settings.bloomShow);
    if (!radial) {
      if (settings.bloomShow) CopyToScreen(targets_[kPostLuminanceTarget]);
      return;
    }
  }
  device_.PushRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  float zoom = settings.radialBlurZoomStart;
  // With the bloom in 0, two passes go from 1 to 2 and back to 1 when both effects are drawn
  // together, leaving 0 intact; otherwise they go from 1 to 0 and back. With no passes, last stays
  // the unblurred combined picture.
  int source = other, destination = together ? kSpareTarget : result, last = other;
  for (int pass = 0; pass < settings.radialBlurPasses; ++pass) {
    RadialPass(source, destination, zoom, settings.radialBlurZoomCenter);
    last = destination;
    zoom *= settings.radialBlurZoomMultiplier;
    std::swap(source, destination);
  }
  device_.PopRenderTarget();
  device_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  if (together && small && OverlayPass(result, last, params.bloomColor, opacity)) return;
  if (together && !small && CompositePass(result, last, params.bloomColor, opacity)) return;
  // Reached when the joint pass could not be drawn: the bloom is added first and the masked blur
  // blended over it, each at full size.
  if (together) BloomOverlay(result, params.bloomColor, false);
  MaskOverlay(last, opacity, settings.radialBlurShow);
  if (settings.bloomShow) CopyToScreen(targets_[kPostLuminanceTarget]);
}

}  // namespace vv
