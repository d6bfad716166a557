#pragma once

// The track map in a corner of a player's HUD: a square of the track's
// overhead picture centred on the player's car and turned so that its
// heading points up, cut to a disc by a mask (or left square in a derby),
// with an icon for every other car and one for the player. The split
// screen of two players shows the whole picture between its views instead,
// with every car. One belongs to each race track: made and loaded with the
// track, freed with it. The picture covers the world rectangle between two
// corners read from "Data.Track.<level>.<stage>"; a track without them has
// no map. Only x and z of world positions count. Main thread only.

#include <cstdint>
#include <memory>

#include "core/Vector3.h"
#include "render/Material.h"
#include "world/TrackMinimap.h"

namespace vv {

class Player;
struct ScreenVertexTex2;

class Minimap : public TrackMinimap {
 public:
  static constexpr int kTextureBucket = 1;
  static constexpr int kShader = 41;
  static constexpr int kWreckedColour = 65;
  static constexpr uint32_t kWreckedAlpha = 63;

  Minimap() { Init(); }
  ~Minimap() override { Free(); }
  Minimap(const Minimap&) = delete;
  Minimap& operator=(const Minimap&) = delete;

  // Both materials cleared and set up, not loaded, the default corners.
  void Init();
  // The corners of the stage's table, then the three pictures (full paths
  // in "data/global/map/"). Nothing is fetched when a corner is missing,
  // is no vector or is no finite number.
  void Load(const char* levelName, const char* stageName, const char* variantName) override;
  // The materials' own state; the textures stay with the texture cache.
  void Free() override;

  // What both forms ask before drawing: loaded, the rules show the HUD,
  // the map setting is on and the race screen shows no replay.
  bool MayDraw() const;
  // The player's map at a virtual place and size, icons of size `iconSize`,
  // `viewDistance` world units from the centre to an edge. `circular`
  // cuts it to a disc and fades icons near its rim.
  void Draw(float x, float y, float w, float h, float iconSize, float viewDistance, const Player& viewer,
            bool circular);
  // The whole picture with every car on it, none skipped or faded.
  void DrawWholeTrack(float x, float y, float w, float h, float iconSize);
  // The picture's rectangle: the map coordinates of its top-left, top-right,
  // bottom-right and bottom-left corners.
  void DrawMapQuad(float x, float y, float w, float h, const float uv[4][2], bool circular);

  // Map coordinates of a world point (0 along an axis whose corners agree).
  void MapCoordinates(const Vector3& p, float& u, float& v) const;
  // The four screen vertices of the map rectangle, device pixels.
  static void MapQuadVertices(float x, float y, float w, float h, const float uv[4][2], bool circular,
                              ScreenVertexTex2 out[4]);

  // The current track's map; null outside a race or without one.
  static Minimap* Current();
  // The shared map between the two views of a two-player split screen,
  // while either of the first two players shows a HUD. Nothing with any
  // other number of views: with quarters it would cover them.
  static void DrawSplitScreenCenter();
  static std::unique_ptr<TrackMinimap> Make() { return std::make_unique<Minimap>(); }

  bool loaded = false;
  Material mapMaterial, iconMaterial;
  Vector3 topLeft{-500.0f, 0.0f, 500.0f};
  Vector3 bottomRight{500.0f, 0.0f, -500.0f};

 private:
  void DrawIcons(float x, float y, float w, float h, float iconSize, float viewDistance, const Player* viewer,
                 bool circular) const;
};

}  // namespace vv
