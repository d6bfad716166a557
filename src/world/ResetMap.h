#pragma once

// Where cars may not stay: a coarse grid of 4-bit values over the track's
// ground plane. The participants test it under every car each step; bit 0
// set means the car is put back on the track. Beside the values, each cell
// may list the heights of the roads that reach it (a bridge and the road
// under it give two), so that a car fallen off its road is known to be
// below it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class ResetMap {
 public:
  static constexpr int kCellsPerRow = 256;
  static constexpr size_t kCellBytes = kCellsPerRow * kCellsPerRow / 2;

  // Corners (x, z) of 2000 m around the origin, rows along -z, every cell 0.
  ResetMap();

  // Reads "resetmap.4b" and "resetmap.qed" in `folder`. Without the cell
  // file the map keeps its defaults. A cell file of any size but
  // kCellBytes, or corners that span no area, is damaged: fatal, naming
  // the file.
  void Load(const std::string& folder);

  // Sets the grid from memory; false with the reason when the corners span
  // no area. The cells are kCellBytes bytes, row 0 first.
  bool Set(const float topLeft[2], const float bottomRight[2], const uint8_t* cells, std::string& error);

  // The value 0-15 of the cell under the point; 0 outside the grid,
  // including its far edges.
  int Lookup(const Vector3& point) const;

  // The road heights of "resetmap.hgt": the magic "RMH1", the number of
  // heights (u32), each cell's count of heights (a byte, at most
  // kMaxHeightsPerCell, row 0 first), then the heights (f32) cell by cell,
  // each cell's rising. All little-endian.
  static constexpr int kMaxHeightsPerCell = 8;
  static constexpr float kHeightLimit = 100000.0f;
  // Takes the heights from a whole file's bytes; false with the reason, and
  // the map left as it was, when a count, the size or a height is wrong.
  bool SetHeights(const uint8_t* bytes, size_t size, std::string& error);
  // The file's bytes for one list of heights per cell (kCellsPerRow
  // squared lists, row 0 first, each rising).
  static std::vector<uint8_t> EncodeHeights(const std::vector<std::vector<float>>& cellHeights);
  // The road heights of the cell under the point, rising; none outside the
  // grid or without the file.
  std::span<const float> Heights(const Vector3& point) const;

  float topLeft[2];
  float bottomRight[2];
  float scale[2];
  // Two cells per byte: the even column in the low four bits.
  uint8_t cells[kCellBytes];

 private:
  // The cell under the point, or -1 outside the grid.
  int CellAt(const Vector3& point) const;

  // Cell c's heights are heights_[firstHeight_[c] .. firstHeight_[c + 1]);
  // both empty without heights.
  std::vector<uint32_t> firstHeight_;
  std::vector<float> heights_;
};

}  // namespace vv
