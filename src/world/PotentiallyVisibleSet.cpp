/*
 * Turns a camera position into a bitmap of the visibility indices seen from there. Parse copies
 * the file's bytes into image_ and has Validate check the counts, tables and tree links against
 * that copy, so FindCell and DecodeCell can follow them without range checks of their own, apart
 * from the end of the bit stream. Update runs those two in turn and redoes the bitmap only when
 * the camera's cell changes. A refused file leaves the same state as no file: every bit set.
 */
#include "world/PotentiallyVisibleSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

// Offsets come from the file and need not be aligned for a float, so the bits are loaded as an
// integer and copied over.
float F32At(const std::vector<uint8_t>& image, size_t offset) {
  const uint32_t bits = LoadLE32(&image[offset]);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Always returns false, so a check can store its reason and refuse in one return statement.
bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

}  // namespace

// Also the constructor's work. The zero cell count makes DecodeCell treat any cell as unknown, so
// the stale table offsets left here are not followed.
void PotentiallyVisibleSet::Clear() {
  image_.clear();
  present_ = false;
  bitCount_ = kBitsWithoutFile;
  bitmap_.assign(bitCount_ / 8, 0xFF);
  currentCell_ = kNoCell;
  cellCount_ = clusterCount_ = indexCount_ = 0;
}

// Validate writes the offsets and counts straight into the members, which is why a refusal has to
// clear a second time.
bool PotentiallyVisibleSet::Parse(const uint8_t* data, size_t size, std::string& error) {
  Clear();
  image_.assign(data, data + size);
  if (!Validate(error)) {
    Clear();
    return false;
  }
  present_ = true;
  // Rounded up to whole bytes: 13 indices give 16 bits, 2 bytes.
  bitCount_ = (indexCount_ + 7) & ~7u;
  bitmap_.assign(bitCount_ / 8, 0xFF);
  // Pairs with the full bitmap above: a camera that starts outside the bounds yields kNoCell too,
  // so Update returns early and everything stays visible.
  currentCell_ = kNoCell;
  return true;
}

// The counts are checked before the tables, because the table sizes are computed from them.
bool PotentiallyVisibleSet::Validate(std::string& error) {
  const size_t size = image_.size();
  if (size < kHeaderSize) return Fail(error, "the file is shorter than its header");
  auto offset = [&](size_t at) { return size_t(LoadLE32(&image_[at])); };
  cellRows_ = offset(0x04);
  indexClusters_ = offset(0x08);
  cellTree_ = offset(0x0C);
  rowTable_ = offset(0x14);
  decodeTree_ = offset(0x18);
  stream_ = offset(0x1C);
  for (int i = 0; i < 3; ++i) {
    boundsMin_[i] = F32At(image_, 0x38 + 4 * size_t(i));
    boundsMax_[i] = F32At(image_, 0x44 + 4 * size_t(i));
    if (!std::isfinite(boundsMin_[i]) || !std::isfinite(boundsMax_[i])) return Fail(error, "the bounds are not finite");
  }
  const int32_t cells = int32_t(LoadLE32(&image_[0x54]));
  const int32_t clusters = int32_t(LoadLE32(&image_[0x58]));
  const int32_t indices = int32_t(LoadLE32(&image_[0x68]));
  // Cell numbers have 15 bits, the last of which means "no cell".
  if (cells < 0 || uint32_t(cells) > kNoCell) return Fail(error, "bad cell count");
  // The limit, 2048 * 8 = 16384 clusters, is what the fixed buffer in DecodeCell holds one bit
  // each for.
  if (clusters < 0 || uint32_t(clusters) > kMaxClusterBytes * 8) return Fail(error, "bad cluster count");
  if (indices < 0) return Fail(error, "bad visibility-index count");
  cellCount_ = uint32_t(cells);
  clusterCount_ = uint32_t(clusters);
  indexCount_ = uint32_t(indices);

  // Compares with the space left instead of adding, so a huge offset cannot wrap around; the first
  // test keeps the subtraction from going below zero.
  auto fits = [&](size_t at, uint64_t bytes) { return at <= size && bytes <= uint64_t(size - at); };
  if (!fits(cellRows_, 2 * uint64_t(cellCount_))) return Fail(error, "the cell-to-row table lies outside the file");
  if (!fits(indexClusters_, 2 * uint64_t(indexCount_)))
    return Fail(error, "the index-to-cluster table lies outside the file");
  if (stream_ > size) return Fail(error, "the bit stream starts outside the file");
  const uint64_t streamBits = uint64_t(size - stream_) * 8;

  bool anyRow = false;
  for (uint32_t cell = 0; cell < cellCount_; ++cell) {
    const int16_t row = I16(cellRows_ + 2 * cell);
    if (row == -1) continue;
    // The file gives no row count, so each row a cell names is checked by itself: row 3 needs 16
    // bytes of table.
    if (row < 0 || !fits(rowTable_, 4 * (uint64_t(row) + 1)))
      return Fail(error, "cell " + std::to_string(cell) + " names a row outside the row table");
    if (LoadLE32(&image_[rowTable_ + 4 * size_t(row)]) > streamBits)
      return Fail(error, "row " + std::to_string(row) + " starts past the bit stream");
    anyRow = true;
  }
  for (uint32_t i = 0; i < indexCount_; ++i) {
    const int16_t cluster = I16(indexClusters_ + 2 * i);
    if (cluster >= 0 && uint32_t(cluster) >= clusterCount_)
      return Fail(error, "visibility index " + std::to_string(i) + " names a cluster past the cluster count");
  }

  // The cell tree: every node reachable from the first lies inside the
  // file; children lie after their parent, so no walk loops.
  if (cellTree_ > size || (size - cellTree_) / kTreeNodeSize == 0) return Fail(error, "the cell tree lies outside the file");
  {
    const size_t capacity = (size - cellTree_) / kTreeNodeSize;
    // One forward pass is enough: children have higher numbers than their parent, so a node's mark
    // is final when the loop gets to it. Nodes that are never reached are not checked.
    std::vector<bool> reached(capacity, false);
    reached[0] = true;
    for (size_t i = 0; i < capacity; ++i) {
      if (!reached[i]) continue;
      const uint16_t link = uint16_t(I16(cellTree_ + i * kTreeNodeSize));
      if (link & 0x8000) continue;
      // Node 10 with link 4 has its children at 15 and 16.
      const size_t negative = i + (link & 0x7FFF) + 1;
      if (negative + 1 >= capacity) return Fail(error, "cell-tree node " + std::to_string(i) + " leads outside the file");
      reached[negative] = reached[negative + 1] = true;
    }
  }

  // The decoding tree, by the same rule, when some row is decoded.
  if (anyRow && clusterCount_ > 0) {
    // Without a row or without clusters DecodeCell reads no symbol, so the tree may then be
    // missing.
    if (decodeTree_ > size || (size - decodeTree_) / 2 == 0) return Fail(error, "the decoding tree lies outside the file");
    const size_t capacity = (size - decodeTree_) / 2;
    std::vector<bool> reached(capacity, false);
    reached[0] = true;
    for (size_t f = 0; f < capacity; ++f) {
      if (!reached[f]) continue;
      const int16_t v = I16(decodeTree_ + 2 * f);
      if (v < 0) continue;
      // A jump must go forward, or a walk could circle without end; entry f + 1 must exist for a 0
      // bit.
      if (size_t(v) <= f || size_t(v) >= capacity || f + 1 >= capacity)
        return Fail(error, "decoding-tree entry " + std::to_string(f) + " leads outside the tree or back");
      reached[f + 1] = reached[size_t(v)] = true;
    }
  }
  return true;
}

void PotentiallyVisibleSet::Load(const char* path) {
  if (!FileExists(path, 0)) {
    Clear();
    return;
  }
  const std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenRead | kOpenBinary);
  std::string error;
  if (!Parse(bytes.data(), bytes.size(), error)) FatalError("Visibility set file '%s' is corrupt: %s", path, error.c_str());
}

uint32_t PotentiallyVisibleSet::FindCell(const Vector3& p) const {
  if (!present_) return kNoCell;
  // Written as a negated test so that a NaN coordinate, for which every comparison is false, also
  // counts as outside.
  for (int i = 0; i < 3; ++i)
    if (!(p[i] >= boundsMin_[i] && p[i] <= boundsMax_[i])) return kNoCell;
  size_t at = cellTree_;
  for (;;) {
    const uint16_t link = uint16_t(I16(at));
    if (link & 0x8000) return link & 0x7FFF;
    // With normal (32767, 0, 0) and distance -50, x = 20 gives -30 and takes the negative side; x
    // = 80 gives 30 and takes the positive side.
    const float value = (float(I16(at + 2)) * p.x + float(I16(at + 4)) * p.y + float(I16(at + 6)) * p.z) / 32767.0f +
                        F32At(image_, at + 8);
    // Link 4 moves 5 nodes (60 bytes) on for the negative side and 6 nodes (72 bytes) for the
    // positive.
    at += kTreeNodeSize * (size_t(link & 0x7FFF) + (value <= 0 ? 1 : 2));
  }
}

// Only ever sets bits, so the caller must clear the bitmap first or the previous cell's indices
// stay visible.
void PotentiallyVisibleSet::DecodeCell(uint32_t cell, uint8_t* bitmap) const {
  // kNoCell is never below the cell count, so a camera outside the bounds sees everything rather
  // than nothing.
  if (cell >= cellCount_) {
    std::fill(bitmap, bitmap + (size_t(indexCount_) + 7) / 8, uint8_t(0xFF));
    return;
  }
  const int16_t row = I16(cellRows_ + 2 * size_t(cell));
  if (row < 0) return;
  uint8_t seen[kMaxClusterBytes] = {};
  const uint32_t bytes = (clusterCount_ + 7) / 8;
  uint64_t bit = LoadLE32(&image_[rowTable_ + 4 * size_t(row)]);
  const uint64_t streamBits = uint64_t(image_.size() - stream_) * 8;
  const uint8_t* stream = image_.data() + stream_;
  // One symbol; false when the stream ends first.
  auto symbol = [&](uint8_t& out) {
    // With entries 2, -191, -190, a 0 bit ends at entry 1 and gives the low byte 0x41, a 1 bit
    // ends at entry 2 and gives 0x42.
    size_t f = 0;
    int16_t v = I16(decodeTree_);
    while (v >= 0) {
      if (bit >= streamBits) return false;
      const bool one = (stream[bit >> 3] >> (bit & 7)) & 1;
      ++bit;
      f = one ? size_t(v) : f + 1;
      v = I16(decodeTree_ + 2 * f);
    }
    out = uint8_t(v);
    return true;
  };
  // Each symbol carries eight clusters, lowest bit first; 20 clusters take 3 symbols.
  for (uint32_t b = 0; b < bytes; ++b) {
    if (!symbol(seen[b])) {
      ++truncatedRows;
      break;
    }
  }
  for (uint32_t i = 0; i < indexCount_; ++i) {
    const int16_t c = I16(indexClusters_ + 2 * size_t(i));
    // Index 11 in cluster 20 tests bit 4 of seen[2] and sets bit 3 of bitmap[1]. Several indices
    // may share a cluster.
    if (c >= 0 && ((seen[c >> 3] >> (c & 7)) & 1)) bitmap[i >> 3] |= uint8_t(1u << (i & 7));
  }
}

void PotentiallyVisibleSet::Update(const Vector3& cameraPosition) {
  if (!present_) return;
  const uint32_t cell = FindCell(cameraPosition);
  if (cell == currentCell_) return;
  currentCell_ = cell;
  std::fill(bitmap_.begin(), bitmap_.end(), uint8_t(0));
  DecodeCell(cell, bitmap_.data());
  ++decodes;
}

}  // namespace vv
