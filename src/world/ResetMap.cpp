/*
 * Maps a ground point to a cell of a 256 x 256 grid and answers with the cell's 4-bit value or its
 * list of road heights. Load reads the files and hands their bytes to Set and SetHeights, which
 * check them before changing the map. Both queries go through CellAt, so they agree on which
 * points lie outside.
 */
#include "world/ResetMap.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/DataNotice.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "script/ScriptState.h"

namespace vv {

// 0.128 is 256 cells over 2000 m; the z scale is negative because rows run towards -z.
ResetMap::ResetMap() : topLeft{-1000.0f, 1000.0f}, bottomRight{1000.0f, -1000.0f}, scale{0.128f, -0.128f}, cells{} {}

bool ResetMap::Set(const float tl[2], const float br[2], const uint8_t* bytes, std::string& error) {
  // The sign of each scale carries the direction of its axis: z corners of 1000 and -1000 give 256
  // / -2000 = -0.128. Working in locals leaves the map untouched when the corners are refused.
  float sx = 256.0f / (br[0] - tl[0]);
  float sz = 256.0f / (br[1] - tl[1]);
  // Equal corners on an axis would make every lookup divide by zero; a
  // corner at infinity would put everything in one cell.
  if (!std::isfinite(sx) || !std::isfinite(sz) || sx == 0.0f || sz == 0.0f) {
    error = "the corners span no area";
    return false;
  }
  topLeft[0] = tl[0];
  topLeft[1] = tl[1];
  bottomRight[0] = br[0];
  bottomRight[1] = br[1];
  scale[0] = sx;
  scale[1] = sz;
  std::memcpy(cells, bytes, kCellBytes);
  return true;
}

void ResetMap::Load(const std::string& folder) {
  const std::string cellPath = folder + "/resetmap.4b";
  if (!FileExists(cellPath.c_str(), 0)) return;
  std::vector<uint8_t> bytes;
  {
    File file(cellPath.c_str(), kOpenRead | kOpenBinary);
    const int64_t size = file.GetSize();
    // The exact size matters because Set copies kCellBytes bytes without being told how many it
    // was given.
    if (size != int64_t(kCellBytes)) FatalError("Damaged reset map '%s': %lld bytes", cellPath.c_str(), (long long)size);
    bytes.resize(kCellBytes);
    if (file.Read(bytes.data(), kCellBytes) != kCellBytes) FatalError("Damaged reset map '%s'", cellPath.c_str());
  }
  const std::string cornerPath = folder + "/resetmap.qed";
  // The corner file is a script: it is run first, and the corners are then read from its global
  // variables.
  ScriptState state("unnamed");
  state.RunFile(cornerPath.c_str(), 0);
  const auto tl = state.GetGlobalVector2("ResetMapTopLeft");
  const auto br = state.GetGlobalVector2("ResetMapBottomRight");
  std::string error;
  if (!Set(tl.data(), br.data(), bytes.data(), error)) FatalError("Damaged reset map '%s': %s", cornerPath.c_str(), error.c_str());
  // The road heights are optional: a map without them knows no roads, so a
  // damaged height file is refused and the cells above still serve.
  const std::string heightPath = folder + "/resetmap.hgt";
  if (!FileExists(heightPath.c_str(), 0)) return;
  std::vector<uint8_t> heights;
  if (!ReadWholeFile(heightPath.c_str(), kOpenRead | kOpenBinary, &heights, &error) ||
      !SetHeights(heights.data(), heights.size(), error))
    DataNotice(heightPath, "damaged (" + error + ")", "cars fallen from a bridge are not known as such");
}

int ResetMap::CellAt(const Vector3& p) const {
  // A coordinate of exactly 256 lies on the far edge: counting it in would
  // read the first cell of the next row. NaN fails both tests.
  const float u = (p.x - topLeft[0]) * scale[0];
  if (!(u >= 0.0f && u < 256.0f)) return -1;
  const float v = (p.z - topLeft[1]) * scale[1];
  if (!(v >= 0.0f && v < 256.0f)) return -1;
  // With the default corners the origin gives u = v = 128, hence cell 128 * 256 + 128 = 32896. The
  // range tests come before the casts, since truncation would turn -0.5 into column 0.
  return int(v) * kCellsPerRow + int(u);
}

int ResetMap::Lookup(const Vector3& p) const {
  const int c = CellAt(p);
  if (c < 0) return 0;
  // Cell 32896 is in byte 16448 and, being even, in its low four bits; cell 32897 is in the high
  // four.
  const uint8_t byte = cells[c >> 1];
  return (c & 1) ? byte >> 4 : byte & 15;
}

namespace {

constexpr char kHeightMagic[4] = {'R', 'M', 'H', '1'};
constexpr size_t kCells = size_t(ResetMap::kCellsPerRow) * ResetMap::kCellsPerRow;
constexpr size_t kHeightHeader = 8;

// Built byte by byte, so the result is little-endian on any host and the pointer needs no
// alignment.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Everything is checked and built in local vectors first; the members change only in the last
// steps, so a refused file leaves the earlier heights in use.
bool ResetMap::SetHeights(const uint8_t* bytes, size_t size, std::string& error) {
  // The size test must come first: it guards the comparison of the magic and the reads of the
  // total and the counts.
  if (size < kHeightHeader + kCells || std::memcmp(bytes, kHeightMagic, 4) != 0) {
    error = "not a height file";
    return false;
  }
  const uint32_t total = ReadU32(bytes + 4);
  // The size is checked against the count before anything is sized by it.
  if (uint64_t(total) > uint64_t(kCells) * kMaxHeightsPerCell ||
      size != kHeightHeader + kCells + size_t(total) * 4) {
    error = "its size does not match its " + std::to_string(total) + " heights";
    return false;
  }
  const uint8_t* counts = bytes + kHeightHeader;
  // Running totals with one extra entry, so a cell's end is the next cell's start: counts 2, 0, 1
  // give 0, 2, 2, 3, and the empty cell has equal bounds.
  std::vector<uint32_t> first(kCells + 1, 0);
  for (size_t c = 0; c < kCells; ++c) {
    if (counts[c] > kMaxHeightsPerCell) {
      error = "cell " + std::to_string(c) + " has " + std::to_string(counts[c]) + " heights";
      return false;
    }
    first[c + 1] = first[c] + counts[c];
  }
  // Without this match the last bounds could point past the heights, or leave some of them in no
  // cell.
  if (first[kCells] != total) {
    error = "its cells hold " + std::to_string(first[kCells]) + " heights, not " + std::to_string(total);
    return false;
  }
  std::vector<float> heights(total);
  const uint8_t* at = counts + kCells;
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t word = ReadU32(at + size_t(i) * 4);
    std::memcpy(&heights[i], &word, 4);
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(heights[i]) <= kHeightLimit)) {
      error = "height " + std::to_string(i) + " is out of range";
      return false;
    }
  }
  // Starting at the cell's second height keeps the comparison inside the cell. Equal neighbours
  // pass; cells with no height or just one have nothing to compare.
  for (size_t c = 0; c < kCells; ++c)
    for (uint32_t i = first[c] + 1; i < first[c + 1]; ++i)
      if (heights[i] < heights[i - 1]) {
        error = "the heights of cell " + std::to_string(c) + " do not rise";
        return false;
      }
  firstHeight_ = std::move(first);
  heights_ = std::move(heights);
  return true;
}

std::vector<uint8_t> ResetMap::EncodeHeights(const std::vector<std::vector<float>>& cellHeights) {
  std::vector<uint8_t> out(kHeightMagic, kHeightMagic + 4);
  uint32_t total = 0;
  for (const auto& h : cellHeights) total += uint32_t(h.size());
  WriteU32(out, total);
  // Cells beyond the end of the given lists get a count of zero, so a shorter input still yields
  // one count byte per cell.
  for (size_t c = 0; c < kCells; ++c) out.push_back(c < cellHeights.size() ? uint8_t(cellHeights[c].size()) : 0);
  for (const auto& h : cellHeights)
    for (float f : h) {
      uint32_t word;
      std::memcpy(&word, &f, 4);
      WriteU32(out, word);
    }
  return out;
}

// The span points into heights_, so it must not be kept across a successful SetHeights or the
// map's lifetime. Before any heights are taken firstHeight_ is empty, and the test avoids indexing
// it.
std::span<const float> ResetMap::Heights(const Vector3& p) const {
  const int c = CellAt(p);
  if (c < 0 || firstHeight_.empty()) return {};
  return {heights_.data() + firstHeight_[size_t(c)], heights_.data() + firstHeight_[size_t(c) + 1]};
}

}  // namespace vv
