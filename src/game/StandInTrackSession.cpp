#include "game/StandInTrackSession.h"

#include "game/GameRaceView.h"
#include "render/TextureCache.h"
#include "world/RaceTrack.h"
#include "world/TrackGeometry.h"

namespace vv {

StandInTrackSession::StandInTrackSession(int level) {
  track_ = Track::Load(level, 1, 0, nullptr);
  StartPoints::Load(-1, *track_);
  // The loading screen would load the track's textures meanwhile.
  if (TextureCache* cache = TextureCache::Instance())
    for (size_t n = cache->Count(kTrackTextureBucket); n > 0; --n) cache->LoadNext(kTrackTextureBucket);
  if (GameRaceView* view = GameRaceView::Instance()) view->SetTrack(track_.get());
}

StandInTrackSession::~StandInTrackSession() {
  if (GameRaceView* view = GameRaceView::Instance()) view->SetTrack(nullptr);
  // The race teardown's order: the track, then its textures.
  track_.reset();
  if (TextureCache* cache = TextureCache::Instance()) cache->ReleaseBucket(kTrackTextureBucket);
}

void StandInTrackSession::Draw(Renderer& renderer) {
  if (GameRaceView* view = GameRaceView::Instance()) view->Render(renderer);
}

}  // namespace vv
