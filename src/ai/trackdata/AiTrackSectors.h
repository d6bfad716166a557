/*
 * Adapts the track data to the interface the participants use, passing handles out as untyped
 * pointers and casting them back on each call. It holds no sector state of its own, so a visit
 * mark or search window set here changes the shared data itself.
 */
#pragma once

// The participants' view of the AI track data's sectors (game's
// TrackSectors): the handles are the data's AiSector records.

#include "ai/trackdata/AiTrackData.h"
#include "game/race/TrackSectors.h"

namespace vv {

class AiTrackSectors : public TrackSectors {
 public:
  // Keeps a reference, so the data must outlive this object.
  explicit AiTrackSectors(AiTrackData& data) : data_(data) {}

  float LapLength() const override { return data_.lapLength; }
  int MainRouteSectorCount() const override;
  const void* MainRouteSector(int i) const override;
  const void* Next(const void* sector) const override;
  const void* Previous(const void* sector) const override;
  void Describe(const void* sector, SectorView& out) const override;
  Vector3 RacingLineAt(const void* sector, float u) const override;
  void SetSearchWindow(float window) override { data_.SetSearchWindow(window); }
  const void* FindSector(const void* hint, const Vector3& point, float budget) override;
  void MarkVisited(const void* sector) override;

 private:
  // Nothing checks the type: pass only handles obtained from this data.
  static AiSector* Sector(const void* s) { return const_cast<AiSector*>(static_cast<const AiSector*>(s)); }
  AiTrackData& data_;
};

}  // namespace vv
