#pragma once

// Which groups of the track's static geometry can be seen from where the
// camera stands ("track_spvs.gen"): a tree of planes finds the camera's
// cell; the cell's row in a bit stream, decoded one byte at a time through
// a decoding tree, gives the clusters it sees; every visibility index of a
// seen cluster gets its bit in the bitmap that the tree walk reads. Without
// a file, every bit is set.
//
// File (little-endian, offsets from the file's start): at 0x04 to 0x1C the
// offsets of the cell-to-row table (int16 per cell, -1: sees nothing), the
// index-to-cluster table (int16 per visibility index, negative: never
// visible), the cell tree, a table the reader skips, the row table (u32 bit
// position per row), the decoding tree (int16 entries) and the bit stream
// (to the end of the file; bit k is bit k mod 8 of byte k / 8); bounds
// minimum and maximum at 0x38 and 0x44; cell count at 0x54, cluster count
// at 0x58, visibility-index count at 0x68.
//
// A cell-tree node is 12 bytes: u16 link (top bit: a leaf, low 15 bits its
// cell; else n), int16 normal x, y, z (over 32767), float distance. An
// inner node's child on the negative side (value at most 0) lies n + 1
// nodes after it, the one on the positive side n + 2 nodes after it.
//
// Decoding tree: from entry f = 0, while the entry v is not negative, a
// bit 1 goes to entry v and a 0 to entry f + 1; the negative entry's low
// byte is the symbol.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

class PotentiallyVisibleSet {
 public:
  static constexpr uint32_t kNoCell = 0x7FFF;
  static constexpr size_t kHeaderSize = 0x6C;
  static constexpr size_t kTreeNodeSize = 12;
  static constexpr uint32_t kBitsWithoutFile = 16384;
  static constexpr uint32_t kMaxClusterBytes = 2048;

  PotentiallyVisibleSet() { Clear(); }

  // Takes a set file's bytes; false with the reason when a count, offset,
  // table entry, row, cell-tree or decoding-tree reference would read
  // outside the file or loop (children always lie after their parent), or
  // a cluster index reaches past the clusters. After a refusal the set is
  // absent.
  bool Parse(const uint8_t* data, size_t size, std::string& error);
  // Reads the file when it exists (a damaged one is fatal, naming it);
  // without it the set is absent. Either way every bit is set.
  void Load(const char* path);
  // No set: every bit of the default count is set.
  void Clear();

  // The cell of a position; kNoCell without a set or outside its bounds.
  uint32_t FindCell(const Vector3& position) const;
  // Sets the bits of the indices seen from a cell in a cleared bitmap (of
  // BitCount() bits); a cell not below the cell count sees every index.
  // The decoding stops at the end of the bit stream: what was not read
  // stays unseen, and `truncatedRows` counts it.
  void DecodeCell(uint32_t cell, uint8_t* bitmap) const;
  // Decodes the camera's cell into the bitmap when it differs from the
  // current one.
  void Update(const Vector3& cameraPosition);

  bool Present() const { return present_; }
  const uint8_t* Bitmap() const { return bitmap_.data(); }
  uint32_t BitCount() const { return bitCount_; }
  uint32_t CurrentCell() const { return currentCell_; }
  uint32_t CellCount() const { return cellCount_; }
  uint32_t ClusterCount() const { return clusterCount_; }
  uint32_t IndexCount() const { return indexCount_; }

  // Statistics.
  uint32_t decodes = 0;
  mutable uint32_t truncatedRows = 0;

 private:
  int16_t I16(size_t offset) const { return int16_t(uint16_t(image_[offset] | image_[offset + 1] << 8)); }
  bool Validate(std::string& error);

  std::vector<uint8_t> image_;
  std::vector<uint8_t> bitmap_;
  bool present_ = false;
  uint32_t bitCount_ = 0;
  uint32_t currentCell_ = kNoCell;
  uint32_t cellCount_ = 0, clusterCount_ = 0, indexCount_ = 0;
  size_t cellRows_ = 0, indexClusters_ = 0, cellTree_ = 0, rowTable_ = 0, decodeTree_ = 0, stream_ = 0;
  Vector3 boundsMin_, boundsMax_;
};

}  // namespace vv
