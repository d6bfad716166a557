#pragma once

// Where cars may not stay: a coarse grid of 4-bit values over the track's
// ground plane. The participants test it under every car each step; bit 0
// set means the car is put back on the track.

#include <cstddef>
#include <cstdint>
#include <string>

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

  float topLeft[2];
  float bottomRight[2];
  float scale[2];
  // Two cells per byte: the even column in the low four bits.
  uint8_t cells[kCellBytes];
};

}  // namespace vv
