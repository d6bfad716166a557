/*
 * Turns the bytes of the track data file into records and back, and can make such records from
 * border points. Parsing reads all routes first and checks their links afterwards, since a link
 * may name a later route; then come an optional point section, kept as raw bytes, and an optional
 * sector tree. The writer repeats the same layout word for word, so a change to one side needs the
 * same change on the other. To make a file, build each route with MakeAiRoute, join the
 * alternative ones to route 0, then build the tree, whose boxes are taken from the final points
 * and links.
 */
#include "ai/trackdata/AiTrackFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "world/StartPoints.h"

namespace vv {

namespace {

// A position and three orientation rows: 12 floats of 4 bytes.
constexpr size_t kStartPointBytes = 48;
constexpr size_t kSplitPointBytes = 36;
// Two integers and the two corner vectors of a box.
constexpr size_t kLeafBytes = 32;
constexpr size_t kNodeBytes = 8;

std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

class Reader : public ByteReader {
 public:
  using ByteReader::ByteReader;
  bool Vector(Vector3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
  bool SkipWord() { return Skip(4); }
  // A count of records of `bytes` each: not negative, not above `limit`,
  // and no more than the bytes left hold.
  bool Count(int32_t& n, int64_t limit, size_t bytes, const char* what) {
    if (!I32(n)) return false;
    // The sign is tested before the cast, and the product is taken in 64 bits so it cannot wrap. A
    // count that passes can size a vector without asking for more records than the bytes left
    // could hold.
    if (n < 0 || n > limit || uint64_t(n) * bytes > uint64_t(Left())) return Fail(std::string("bad ") + what + " count");
    return true;
  }
};

// One record is 52 words, 208 bytes: a skipped word, 4 links, 10 vectors, 8 floats, 8 single
// values and a skipped word. The caller's Count has already compared the number of records with
// the bytes left.
bool ReadSector(Reader& in, AiSectorRecord& s) {
  in.SkipWord();
  in.I32(s.nextIndex);
  in.I32(s.nextRoute);
  in.I32(s.previousIndex);
  in.I32(s.previousRoute);
  for (Vector3* v : {&s.leftNormal, &s.rightNormal, &s.startNormal, &s.left, &s.right, &s.innerLeft, &s.innerRight,
                     &s.racingLine, &s.racingDirection, &s.racingSide})
    in.Vector(*v);
  for (float* f : {&s.lowerFraction, &s.lineFraction, &s.upperFraction, &s.length, &s.width, &s.distance,
                   &s.speedLimit, &s.cornerRadius})
    in.F32(*f);
  in.I32(s.turnDirection);
  in.I32(s.nextTurn);
  in.F32(s.cornerMinRadius);
  in.I32(s.resetAllowed);
  in.I32(s.index);
  in.I32(s.route);
  in.I32(s.twin);
  in.I32(s.spare);
  return in.SkipWord();
}

void WriteVector(std::vector<uint8_t>& out, const Vector3& v) {
  AppendLEF32(out, v.x);
  AppendLEF32(out, v.y);
  AppendLEF32(out, v.z);
}

// Must keep the order of ReadSector. The two words that ReadSector skips are written as 0, so
// their content does not survive reading and writing.
void WriteSector(std::vector<uint8_t>& out, const AiSectorRecord& s) {
  AppendLE32(out, 0);
  for (int32_t v : {s.nextIndex, s.nextRoute, s.previousIndex, s.previousRoute}) AppendLE32(out, uint32_t(v));
  for (const Vector3& v : {s.leftNormal, s.rightNormal, s.startNormal, s.left, s.right, s.innerLeft, s.innerRight,
                           s.racingLine, s.racingDirection, s.racingSide})
    WriteVector(out, v);
  for (float f : {s.lowerFraction, s.lineFraction, s.upperFraction, s.length, s.width, s.distance, s.speedLimit,
                  s.cornerRadius})
    AppendLEF32(out, f);
  AppendLE32(out, uint32_t(s.turnDirection));
  AppendLE32(out, uint32_t(s.nextTurn));
  AppendLEF32(out, s.cornerMinRadius);
  for (int32_t v : {s.resetAllowed, s.index, s.route, s.twin, s.spare}) AppendLE32(out, uint32_t(v));
  AppendLE32(out, 0);
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Links, twins and points of every route, once all counts are known.
bool CheckRoutes(const AiTrackFile& file, std::string& error) {
  const int routes = int(file.routes.size());
  auto count = [&](int r) { return int(file.routes[size_t(r)].sectors.size()); };
  // Needs at least one route; the parser returns earlier for a file of none.
  if (count(0) == 0) {
    error = "the main route has no sectors";
    return false;
  }
  auto linkOk = [&](int from, int route, int index) {
    if (from == 0) route = 0;  // the main route's links stay on it
    return route >= 0 && route < routes && index >= 0 && index < count(route);
  };
  for (int r = 0; r < routes; ++r) {
    const auto& sectors = file.routes[size_t(r)].sectors;
    for (int i = 0; i < count(r); ++i) {
      const AiSectorRecord& s = sectors[size_t(i)];
      if (!linkOk(r, s.nextRoute, s.nextIndex) || !linkOk(r, s.previousRoute, s.previousIndex)) {
        error = Format("route %d sector %d links to no sector", r, i);
        return false;
      }
      if (!Finite(s.left) || !Finite(s.right) || !Finite(s.innerLeft) || !Finite(s.innerRight) ||
          !Finite(s.racingLine)) {
        error = Format("route %d sector %d has a point that is not a number", r, i);
        return false;
      }
    }
    // An empty alternative route is accepted and needs no twin.
    if (r > 0 && count(r) > 0) {
      const AiSectorRecord& first = sectors[0];
      // LoadFromBytes joins the twin only when the record's route is not 0, so a first sector
      // marked as route 0 would stay unjoined and is refused here.
      if (first.route == 0 || first.twin < 0 || first.twin >= count(0)) {
        error = Format("alternative route %d has no twin on the main route", r);
        return false;
      }
    }
  }
  return true;
}

// Steps over the section to prove that all of it is there, then copies it whole. The points
// themselves are interpreted later, when a track is loaded.
bool ReadPointSection(Reader& in, const uint8_t* start, std::vector<uint8_t>& section) {
  int32_t starts = 0, splits = 0;
  if (!in.SkipWord() || !in.Count(starts, INT32_MAX, kStartPointBytes, "start point") ||
      !in.Skip(size_t(starts) * kStartPointBytes) || !in.SkipWord() || !in.SkipWord() ||
      !in.Count(splits, INT32_MAX, kSplitPointBytes, "split point") || !in.Skip(size_t(splits) * kSplitPointBytes) ||
      !in.SkipWord() || !in.SkipWord())
    return false;
  // The seven words are one before the start count, the count, two between the lists, the split
  // count and two at the end. Eight starts and two splits give 28 + 384 + 72 = 484 bytes.
  const size_t size = 4 * 7 + size_t(starts) * kStartPointBytes + size_t(splits) * kSplitPointBytes;
  section.assign(start, start + size);
  return true;
}

bool ReadTree(Reader& in, AiTrackFile& file) {
  int32_t leaves = 0, nodes = 0;
  if (!in.Count(leaves, INT32_MAX, kLeafBytes, "tree leaf") || !in.SkipWord()) return false;
  file.leaves.resize(size_t(leaves));
  for (AiTreeLeafRecord& leaf : file.leaves) {
    in.I32(leaf.spare);
    in.I32(leaf.reference);
    in.Vector(leaf.min);
    in.Vector(leaf.max);
    // The reference packs route and sector together, and both must name a sector already read, so
    // the routes have to come before the tree.
    const int route = AiLeafRoute(leaf.reference), sector = AiLeafSector(leaf.reference);
    if (route < 0 || route >= int(file.routes.size()) || sector >= int(file.routes[size_t(route)].sectors.size()))
      return in.Fail(Format("tree leaf %d names no sector", int(&leaf - file.leaves.data())));
  }
  if (!in.SkipWord() || !in.Count(nodes, INT32_MAX, kNodeBytes, "tree node") || !in.SkipWord()) return false;
  if (nodes == 0) return in.Fail("the tree has no nodes");
  file.nodes.resize(size_t(nodes));
  // Marks the nodes already claimed as a child, so that no node has two parents.
  std::vector<uint8_t> parents(size_t(nodes), 0);
  for (int i = 0; i < nodes; ++i) {
    AiTreeNodeRecord& node = file.nodes[size_t(i)];
    in.I32(node.first);
    in.I32(node.count);
    // Widened to 64 bits, so that first + count cannot overflow in the range test.
    const int64_t first = node.first, count = node.count;
    // A positive count makes a node that owns the leaves first to first + count - 1. A count of 0
    // makes an inner node whose children are first and first + 1.
    if (count > 0) {
      if (first < 0 || first + count > leaves) return in.Fail(Format("tree node %d owns leaves past the end", i));
    } else if (count == 0) {
      // Children must come after their parent, which rules out cycles, so every descent ends. In a
      // tree of three nodes the root may have first 1, with children 1 and 2, but not first 2.
      if (first <= i || first + 1 >= nodes) return in.Fail(Format("tree node %d has children outside the tree", i));
      if (parents[size_t(first)]++ || parents[size_t(first + 1)]++)
        return in.Fail(Format("tree node %d shares a child", i));
    } else {
      return in.Fail(Format("tree node %d has a negative count", i));
    }
  }
  return in.SkipWord() && in.SkipWord();
}

}  // namespace

bool ParseAiTrackFile(std::span<const uint8_t> bytes, AiTrackFile& file, std::string& error) {
  file = AiTrackFile{};
  Reader in(bytes.data(), bytes.size());
  auto fail = [&]() {
    // A failed read leaves its reason in the reader; a failed CheckRoutes has put its own in
    // error, which is then kept.
    error = in.error.empty() ? error : in.error;
    // The caller never sees a half-read file: after a failure the records are empty.
    file = AiTrackFile{};
    return false;
  };
  int32_t routes = 0;
  if (!in.SkipWord() || !in.I32(routes)) return fail();
  // A file of no routes ends here and succeeds, and whatever follows the count is not looked at.
  if (routes == 0) return true;
  if (routes < 0 || routes > kAiMaxRoutes) {
    in.Fail("bad route count");
    return fail();
  }
  file.routes.resize(size_t(routes));
  for (AiRouteRecord& route : file.routes) {
    int32_t tag = 0, sectors = 0;
    if (!in.I32(tag) || !in.Count(sectors, kAiMaxSectors, kAiSectorRecordBytes, "sector")) return fail();
    route.sectors.resize(size_t(sectors));
    for (AiSectorRecord& sector : route.sectors) ReadSector(in, sector);
    // Any other tag is accepted and means that the route carries no properties, which leaves the
    // record's defaults.
    route.hasProperties = tag == kAiTagProperties;
    if (route.hasProperties) {
      in.I32(route.kind);
      in.F32(route.takeThreshold);
      in.F32(route.minimumSpeed);
      in.F32(route.maximumSpeed);
      in.I32(route.maximumCars);
    }
    if (!in.SkipWord()) return fail();
  }
  if (!CheckRoutes(file, error)) return fail();

  if (!in.I32(file.endTag)) return fail();
  // file.endTag keeps the first tag for the loader, while this copy moves on to the tag behind the
  // point section.
  int32_t tag = file.endTag;
  if (tag == kAiTagPoints) {
    // The section starts at the read position, found from the bytes still left.
    const uint8_t* start = bytes.data() + (bytes.size() - in.Left());
    if (!ReadPointSection(in, start, file.pointSection) || !in.I32(tag)) return fail();
  }
  // A tag that is not the tree's ends the parse successfully, without a tree.
  if (tag == kAiTagTree) {
    file.hasTree = true;
    if (!ReadTree(in, file) || !in.SkipWord()) return fail();
  }
  return true;
}

std::vector<uint8_t> WriteAiTrackFile(const AiTrackFile& file) {
  std::vector<uint8_t> out;
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(file.routes.size()));
  if (file.routes.empty()) return out;
  for (const AiRouteRecord& route : file.routes) {
    AppendLE32(out, route.hasProperties ? uint32_t(kAiTagProperties) : 0u);
    AppendLE32(out, uint32_t(route.sectors.size()));
    for (const AiSectorRecord& sector : route.sectors) WriteSector(out, sector);
    if (route.hasProperties) {
      AppendLE32(out, uint32_t(route.kind));
      AppendLEF32(out, route.takeThreshold);
      AppendLEF32(out, route.minimumSpeed);
      AppendLEF32(out, route.maximumSpeed);
      AppendLE32(out, uint32_t(route.maximumCars));
    }
    AppendLE32(out, 0);
  }
  AppendLE32(out, uint32_t(file.endTag));
  // The tree is written only behind one of these two end tags. BuildAiSectorTree sets hasTree but
  // not endTag, so the caller must set the tag or the tree is left out.
  bool tree = file.endTag == kAiTagTree;
  if (file.endTag == kAiTagPoints) {
    out.insert(out.end(), file.pointSection.begin(), file.pointSection.end());
    // After a point section a second tag always follows, 0 when there is no tree.
    AppendLE32(out, file.hasTree ? uint32_t(kAiTagTree) : 0u);
    tree = file.hasTree;
  }
  if (tree) {
    AppendLE32(out, uint32_t(file.leaves.size()));
    AppendLE32(out, 0);
    for (const AiTreeLeafRecord& leaf : file.leaves) {
      AppendLE32(out, uint32_t(leaf.spare));
      AppendLE32(out, uint32_t(leaf.reference));
      WriteVector(out, leaf.min);
      WriteVector(out, leaf.max);
    }
    AppendLE32(out, 0);
    AppendLE32(out, uint32_t(file.nodes.size()));
    AppendLE32(out, 0);
    for (const AiTreeNodeRecord& node : file.nodes) {
      AppendLE32(out, uint32_t(node.first));
      AppendLE32(out, uint32_t(node.count));
    }
    // ReadTree takes the first two of these words and ParseAiTrackFile the third.
    for (int i = 0; i < 3; ++i) AppendLE32(out, 0);
  }
  return out;
}

// Gives the bytes that ReadPointSection measures, including its seven words outside the points.
std::vector<uint8_t> WriteAiPointSection(std::span<const StartPoint> starts, std::span<const AiSplitLine> splits) {
  std::vector<uint8_t> out;
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(starts.size()));
  for (const StartPoint& p : starts) {
    WriteVector(out, p.position);
    for (int row = 0; row < 3; ++row) WriteVector(out, p.orientation.Row(row));
  }
  AppendLE32(out, 0);
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(splits.size()));
  for (const AiSplitLine& s : splits) {
    WriteVector(out, s.position);
    WriteVector(out, s.left);
    WriteVector(out, s.right);
  }
  AppendLE32(out, 0);
  AppendLE32(out, 0);
  return out;
}

AiRouteRecord MakeAiRoute(int route, std::span<const Vector3> left, std::span<const Vector3> right, float inset) {
  AiRouteRecord record;
  // Surplus points on the longer side are dropped. With no pairs the loop does not run, so the
  // remainders below never divide by 0.
  const int n = int(std::min(left.size(), right.size()));
  record.sectors.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    AiSectorRecord& s = record.sectors[size_t(i)];
    s.left = left[size_t(i)];
    s.right = right[size_t(i)];
    const Vector3 across = s.right - s.left;
    // The inset is held to a quarter of the width, so the lane band keeps at least half of it. On
    // a 10 m line an inset of 3 becomes 2.5 and leaves 5 m; an inset of 1 stays 1.
    const float in = std::min(inset, across.Length() * 0.25f);
    s.innerLeft = s.left + across.Normalized() * in;
    s.innerRight = s.right - across.Normalized() * in;
    s.racingLine = (s.innerLeft + s.innerRight) * 0.5f;
    // The route is closed into a ring: of four sectors, the last leads to 0 and the first goes
    // back to 3. JoinAlternativeRoute later opens the ring of a branch.
    s.nextIndex = (i + 1) % n;
    s.previousIndex = (i + n - 1) % n;
    s.nextRoute = s.previousRoute = s.route = route;
    s.index = i;
  }
  return record;
}

// Both routes must have sectors, and from and to must be indices on the main route; nothing is
// checked here. The branch's first start line is replaced by its twin's, so the two routes begin
// on exactly the same line, and going back from it leads to the sector before the twin.
void JoinAlternativeRoute(AiTrackFile& file, int route, int from, int to) {
  const AiSectorRecord& twin = file.routes[0].sectors[size_t(from)];
  std::vector<AiSectorRecord>& sectors = file.routes[size_t(route)].sectors;
  AiSectorRecord& first = sectors.front();
  first.twin = from;
  first.left = twin.left;
  first.right = twin.right;
  first.innerLeft = twin.innerLeft;
  first.innerRight = twin.innerRight;
  first.racingLine = twin.racingLine;
  first.previousRoute = 0;
  first.previousIndex = twin.previousIndex;
  // Only the last sector's forward link changes, so the branch ends at the start line of main
  // sector to.
  sectors.back().nextRoute = 0;
  sectors.back().nextIndex = to;
}

namespace {

struct Box {
  float minX, minZ, maxX, maxZ;
  Vector3 min, max;
  // Touching edges count as overlapping, so two consecutive sectors, which share a line, always
  // overlap. Height is ignored, so a bridge overlaps the road under it.
  bool Overlaps(const Box& o) const { return minX <= o.maxX && o.minX <= maxX && minZ <= o.maxZ && o.minZ <= maxZ; }
};

// Halves the main route's sectors until a node holds few enough, and adds the other routes'
// sectors only at the leaf nodes. The boxes are computed once in the constructor, so the records
// must not change before Build.
class TreeBuilder {
 public:
  // At least 1 per node: with 0 a single sector would be split into nothing and itself without
  // end.
  TreeBuilder(AiTrackFile& file, int perNode) : file_(file), perNode_(std::max(1, perNode)) {
    for (size_t r = 0; r < file.routes.size(); ++r) {
      boxes_.emplace_back();
      for (size_t i = 0; i < file.routes[r].sectors.size(); ++i) boxes_.back().push_back(SectorBox(int(r), int(i)));
    }
  }

  void Build() {
    file_.leaves.clear();
    // The root must exist before Split, which fills in a node that is already there.
    file_.nodes.assign(1, {});
    std::vector<int> main(file_.routes[0].sectors.size());
    for (size_t i = 0; i < main.size(); ++i) main[i] = int(i);
    Split(0, main);
    file_.hasTree = true;
  }

 private:
  Box SectorBox(int r, int i) const {
    const AiSectorRecord& s = file_.routes[size_t(r)].sectors[size_t(i)];
    // The main route's links stay on it whatever route number is stored, as in CheckRoutes.
    const int nextRoute = r == 0 ? 0 : s.nextRoute;
    const AiSectorRecord& n = file_.routes[size_t(nextRoute)].sectors[size_t(s.nextIndex)];
    // The box spans the four ends of the sector's own start line and of the next sector's.
    Box box{s.left.x, s.left.z, s.left.x, s.left.z, s.left, s.left};
    for (const Vector3& p : {s.right, n.left, n.right}) {
      for (int a = 0; a < 3; ++a) {
        box.min[a] = std::min(box.min[a], p[a]);
        box.max[a] = std::max(box.max[a], p[a]);
      }
    }
    box.minX = box.min.x;
    box.minZ = box.min.z;
    box.maxX = box.max.x;
    box.maxZ = box.max.z;
    return box;
  }

  void Split(size_t node, std::vector<int> items) {
    if (int(items.size()) <= perNode_) {
      Leaves(node, items);
      return;
    }
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int i : items) {
      const Box& b = boxes_[0][size_t(i)];
      // Twice the box centre; the halving is left out because only comparisons and spreads are
      // needed.
      const float c[2] = {b.minX + b.maxX, b.minZ + b.maxZ};
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    }
    // Splits along the axis on which the centres spread wider, with x winning a tie.
    const bool byX = hi[0] - lo[0] >= hi[1] - lo[1];
    std::stable_sort(items.begin(), items.end(), [&](int a, int b) {
      const Box &p = boxes_[0][size_t(a)], &q = boxes_[0][size_t(b)];
      return byX ? p.minX + p.maxX < q.minX + q.maxX : p.minZ + p.maxZ < q.minZ + q.maxZ;
    });
    const size_t first = file_.nodes.size();
    file_.nodes[node] = {int32_t(first), 0};
    // Both children are added side by side before either is split, as the file format needs: they
    // are adjacent and come after their parent. The vector may move here, so nodes are named by
    // index and not by reference.
    file_.nodes.resize(first + 2);
    // Five sectors are split into two and three. There are at least two here, so neither half is
    // empty.
    const auto half = items.begin() + std::ptrdiff_t(items.size() / 2);
    Split(first, std::vector<int>(items.begin(), half));
    Split(first + 1, std::vector<int>(half, items.end()));
  }

  // The node's main-route sectors, those of other routes over them, and the
  // main-route sectors under those.
  void Leaves(size_t node, std::vector<int> main) {
    std::vector<std::pair<int, int>> others;
    for (size_t r = 1; r < boxes_.size(); ++r) {
      for (size_t i = 0; i < boxes_[r].size(); ++i) {
        for (int m : main) {
          if (boxes_[r][i].Overlaps(boxes_[0][size_t(m)])) {
            others.emplace_back(int(r), int(i));
            // One overlap is enough; stopping here lists each sector once.
            break;
          }
        }
      }
    }
    // The list grows in the loop below, so its first length is remembered: only the node's own
    // sectors are searched for. The added ones come from higher up in the same count and cannot
    // repeat.
    const size_t own = main.size();
    for (size_t i = 0; i < boxes_[0].size(); ++i) {
      if (std::find(main.begin(), main.begin() + std::ptrdiff_t(own), int(i)) != main.begin() + std::ptrdiff_t(own))
        continue;
      for (auto [r, j] : others) {
        if (boxes_[0][i].Overlaps(boxes_[size_t(r)][size_t(j)])) {
          main.push_back(int(i));
          break;
        }
      }
    }
    std::sort(main.begin(), main.end());
    // The count must be positive, since 0 would mark an inner node; the main-route sectors ensure
    // that. A sector may have leaves in several nodes.
    file_.nodes[node] = {int32_t(file_.leaves.size()), int32_t(main.size() + others.size())};
    for (int m : main) Leaf(0, m);
    for (auto [r, i] : others) Leaf(r, i);
  }

  void Leaf(int r, int i) {
    const Box& b = boxes_[size_t(r)][size_t(i)];
    file_.leaves.push_back({0, AiLeafReference(r, i), b.min, b.max});
  }

  AiTrackFile& file_;
  int perNode_;
  std::vector<std::vector<Box>> boxes_;
};

}  // namespace

void BuildAiSectorTree(AiTrackFile& file, int perNode) {
  // Without main-route sectors the root would get a count of 0 and pass for an inner node, so no
  // tree is made and hasTree is left as it was.
  if (file.routes.empty() || file.routes[0].sectors.empty()) return;
  TreeBuilder(file, perNode).Build();
}

}  // namespace vv
