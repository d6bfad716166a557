// The race session's split-screen layout and the opponents' name tags.

#include <cmath>
#include <vector>

#include "car/Car.h"
#include "game/flow/GameFlow.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "render/CameraNode.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderQueue.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr float kTagKeyOffset = 50.0f;
constexpr int32_t kTagAlpha = 96;
constexpr float kTagLift = 1.25f;  // text heights above the roof

// The point above the car's roof.
Vector3 RoofPoint(Car& car) {
  const Car::CollisionBox& box = car.collisionFull;
  return car.Body().transform.TransformPoint({box.centre.x, box.centre.y + box.halfExtents.y, box.centre.z});
}

}  // namespace

void RaceSession::SetViewLayout(int32_t count, int32_t width, int32_t height) {
  // A layout already in use keeps its owners.
  if (count == viewLayout.count) return;
  for (int i = 0; i < 4; ++i) {
    viewLayout.viewports[i].owner = nullptr;
    viewLayout.viewports[i].number = i;
  }
  viewLayout.count = count;
  const auto set = [&](int i, int32_t l, int32_t t, int32_t w, int32_t h) {
    ViewLayout::Viewport& v = viewLayout.viewports[i];
    v.left = l, v.top = t, v.width = w, v.height = h;
  };
  const int32_t halfW = width / 2, halfH = height / 2;
  if (count == 2) {
    // Two views share the screen top and bottom.
    set(0, 0, 0, width, halfH);
    set(1, 0, halfH, width, halfH);
  } else if (count == 4 || count == 3) {
    // Three views take three quarters and keep the screen's aspect; the
    // fourth quarter stays black rather than leaving views 1 and 2 unset.
    set(0, 0, 0, halfW, halfH);
    set(1, halfW, 0, halfW, halfH);
    set(2, 0, halfH, halfW, halfH);
    set(3, halfW, halfH, halfW, halfH);
  } else {
    set(0, 0, 0, width, height);
  }
}

int RaceSession::PlanNameTags(const CameraNode& camera, const Player& viewer, int maximum, float far,
                              Player* out[kMaxParticipants]) const {
  // The other cars in front of the camera and nearer than `far`, keyed by
  // their gap along the lap.
  const Vector3 eye = camera.world.Translation(), ahead = camera.world.Row(2);
  const float lap = LapLength();
  float keys[kMaxParticipants];
  Player* candidates[kMaxParticipants];
  int n = 0;
  for (int i = 0, count = GetParticipantCount(); i < count && n < kMaxParticipants; ++i) {
    Player* p = GetParticipant(i);
    if (!p || p == &viewer || p->IsDisconnected() || !p->car) continue;
    const float depth = (p->car->Body().transform.Translation() - eye).Dot(ahead);
    if (!(depth > camera.nearZ && depth < far)) continue;
    keys[n] = WrapLapGap(p->lapDistance - viewer.lapDistance, lap) + kTagKeyOffset;
    candidates[n++] = p;
  }
  // The nearest `maximum` of them.
  if (n == 0) return 0;
  uint32_t order[kMaxParticipants];
  for (int i = 0; i < n; ++i) order[i] = uint32_t(i);
  static std::vector<uint32_t> scratch;
  RadixSortFloat(keys, order, size_t(n), false, scratch);
  const int kept = std::min(n, std::max(maximum, 0));
  for (int i = 0; i < kept; ++i) out[i] = candidates[order[i]];
  return kept;
}

int32_t RaceSession::NameTagAlpha(float y, float far, float near) {
  if (!(y > near)) return kTagAlpha;
  return int32_t(std::lround(float(kTagAlpha) * (far - y) / (far - near)));
}

void RaceSession::DrawNameTags(const CameraNode& camera, const Player& viewer, int maximum, float far, float near) {
  Player* tags[kMaxParticipants];
  const int count = PlanNameTags(camera, viewer, maximum, far, tags);
  Renderer* renderer = CurrentRenderer();
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("FontLarge") : nullptr;
  if (count == 0 || !renderer || !font) return;
  Matrix4 projection, view;
  MakeProjectionMatrix(camera.bounds, projection);
  Matrix4::GetInverseAffine(camera.world, view);
  // The font is scaled to the view and restored after.
  renderer->Begin2D();
  int vx = 0, vy = 0, vw = 0, vh = 0;
  renderer->GetViewport(&vx, &vy, &vw, &vh);
  const float savedX = font->scaleX, savedY = font->scaleY;
  const uint32_t savedColour = font->color;
  const GameFlow* game = GameFlow::Instance();
  const uint32_t* palette = game ? game->Palette() : nullptr;
  const uint32_t rgb = (palette ? palette[1] : 0xFFFFFFFFu) & 0x00FFFFFFu;
  font->scaleX = float(vw) / 1024.0f;
  font->scaleY = float(vh) / 768.0f;
  // Farthest first, so the nearer names are drawn over them; each above
  // its car's roof and fading with distance.
  for (int i = count - 1; i >= 0; --i) {
    const Vector3 v = view.TransformPoint(RoofPoint(*tags[i]->car));
    if (!(v.z > 0.0f && v.z < far)) continue;
    const float* p = &projection.m[0][0];
    const float cx = v.x * p[0] + v.y * p[4] + v.z * p[8] + p[12];
    const float cy = v.x * p[1] + v.y * p[5] + v.z * p[9] + p[13];
    const float cw = v.x * p[3] + v.y * p[7] + v.z * p[11] + p[15];
    if (!(cw > 0.0f)) continue;
    const float sx = float(vx) + (cx / cw + 1.0f) * 0.5f * float(vw);
    const float sy = float(vy) + (1.0f - cy / cw) * 0.5f * float(vh);
    font->color = uint32_t(NameTagAlpha(v.z, far, near)) << 24 | rgb;
    const char16_t* name = tags[i]->GetName().c_str();
    float w = 0.0f, h = 0.0f;
    font->MeasureText(name, &w, &h, false, true);
    const float x = sx - w * 0.5f, y = sy - kTagLift * h;
    if (x + w < float(vx) || x > float(vx + vw) || y + h < float(vy) || y > float(vy + vh)) continue;
    font->DrawString(name, x, y);
  }
  font->scaleX = savedX, font->scaleY = savedY;
  font->color = savedColour;
  renderer->End2D();
}

}  // namespace vv
