/*
 * Turns a Lua description of a car's measurements into the texts a demo car is built from: mesh
 * descriptions for body and wipers, and settings for panels, collision boxes and lights.
 * ReadCarShape() runs the script, checks the numbers one by one and then against one another, and
 * CarBodySources() hands the resulting CarShape to BodyWriter and the settings writers. Lengths
 * are in metres, with y up, +z forward and the origin on the ground midway between the axles.
 * Names tie the outputs together: a part or lamp named in the mesh must have the same name in the
 * settings. Within the mesh, lamp and joint places are collected while the geometry is written and
 * come out as dummies at the end.
 */
#include "DemoCarShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/Vector3.h"
#include "script/ScriptState.h"

namespace vv::demo {

namespace {

// Four significant digits: 1.23456 becomes 1.235, and 12345.6 becomes 1.235e+04. The places
// written are therefore rounded, to about a millimetre between 1 and 10 metres.
std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", double(v));
  return text;
}
// No space stands before or after the three numbers, so the callers add their own separators.
std::string Vec(const Vector3& v) { return Num(v.x) + " " + Num(v.y) + " " + Num(v.z); }

// The result is false in every case, so a check can end in "return Fail(...)" or stand on the
// right of an || and still leave its message.
bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// --- Reading the description ----------------------------------------------------

class ShapeReader {
 public:
  // The "@" tells Lua that the chunk's name is a file name, so its own messages quote the file.
  // The outcome is kept in ok_, because a constructor has no result to return it with.
  ShapeReader(const std::string& text, const std::string& file) : state_("unnamed"), file_(file) {
    ok_ = state_.RunBuffer(text.data(), text.size(), ("@" + file).c_str()) == kScriptOk;
  }
  bool Ran() const { return ok_; }

  // Reads one global. A missing or wrong value sets out to 0 before the failure is reported, so a
  // default held in out is lost here; Optional() is the way to keep one.
  bool Number(const char* key, float& out, std::string& error) {
    lua_State* L = state_.State();
    lua_getglobal(L, key);
    // The type is compared exactly because lua_isnumber would also accept a string such as "1.5".
    const bool number = lua_type(L, -1) == LUA_TNUMBER;
    out = number ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    if (!number) return Fail(error, file_ + ": " + key + " must be a number");
    // Tested after the narrowing to float, so a double too large for a float is refused along with
    // infinities and NaN.
    if (!std::isfinite(out)) return Fail(error, file_ + ": " + key + " is not finite");
    return true;
  }
  // A missing key succeeds and leaves out as the caller set it. A key that is there must be a
  // number: "Bed = true" is an error, not a yes.
  bool Optional(const char* key, float& out, std::string& error) {
    lua_State* L = state_.State();
    lua_getglobal(L, key);
    const bool absent = lua_isnil(L, -1);
    lua_pop(L, 1);
    return absent || Number(key, out, error);
  }
  // A list of `count` numbers (0 for any length up to 8).
  bool Numbers(const char* key, size_t count, std::vector<double>& out, std::string& error) {
    lua_State* L = state_.State();
    lua_getglobal(L, key);
    out.clear();
    // Anything but a table counts as length 0, so a missing key, a plain number and an empty list
    // all end in the same message.
    const size_t n = lua_istable(L, -1) ? lua_objlen(L, -1) : 0;
    bool ok = n > 0 && (count == 0 ? n <= 8 : n == count);
    // Lua lists start at 1. The loop ends at the first bad element, so after a failure out may
    // hold the elements before it.
    for (size_t i = 1; ok && i <= n; ++i) {
      lua_rawgeti(L, -1, int(i));
      ok = lua_type(L, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -1));
      // Kept as double because the colours pass through here: 0xFFF0F0F1 needs 32 bits, and a
      // float holds 24 exactly.
      if (ok) out.push_back(lua_tonumber(L, -1));
      // Popped on the failing path too, so that the pop after the loop takes the table itself and
      // the stack ends as it began.
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!ok)
      return Fail(error, file_ + ": " + key + " must be a list of " +
                             (count ? std::to_string(count) : std::string("one to eight")) + " finite numbers");
    return true;
  }

 private:
  ScriptState state_;
  std::string file_;
  bool ok_ = false;
};

// --- Writing the model ----------------------------------------------------------

struct Quad {
  // The corners go round the edge in order, so 0-2 and 1-3 are the diagonals, which Plate() and
  // the parts' middles rely on.
  Vector3 p[4];
};

// Writes the mesh description from measurements derived once in the constructor. The const methods
// need nothing but those, so they work before Model() or without it. Model() appends to out_ and
// joints_ and is meant for a single call per writer.
class BodyWriter {
 public:
  explicit BodyWriter(const CarShape& s) : s_(s) {
    // With width 1.8, wheelbase 2.5 and overhangs 0.8 and 0.9, the body reaches 0.9 to either side
    // and from z -2.15 to 2.05.
    w_ = s.width * 0.5f;
    zf_ = s.wheelbase * 0.5f + s.frontOverhang;
    zr_ = -(s.wheelbase * 0.5f + s.rearOverhang);
    // Inside the tyres, the body's core; over them, side panels with arches.
    core_ = std::min(w_, s.track * 0.5f - s.tireHalfWidth - 0.04f);
    // The wheel stands on the ground, so its top is at twice the radius; the arch clears it by 5
    // cm. Radius 0.3 gives an arch top of 0.65.
    archTop_ = 2 * s.wheelRadius + 0.05f;
    // The opening has 8 cm to spare before and behind the tyre. Radius 0.3 and wheelbase 2.5 put
    // the front arch from 0.87 to 1.63 and the rear one from -1.63 to -0.87.
    const float archHalf = s.wheelRadius + 0.08f;
    frontArch_[0] = s.wheelbase * 0.5f - archHalf;
    frontArch_[1] = s.wheelbase * 0.5f + archHalf;
    rearArch_[0] = -s.wheelbase * 0.5f - archHalf;
    rearArch_[1] = -s.wheelbase * 0.5f + archHalf;
    // A body that ends within 0.3 m of the cabin counts as a hatch: no sloping tail, and a trunk
    // part that is an upright panel.
    tail_ = s.cabinRear - zr_ > 0.3f;
    // The door starts 4 cm behind the front arch or 0.25 m ahead of the windscreen's foot,
    // whichever is further back. With the arch at 0.87 and the foot at 0.7 that is min(0.83, 0.95)
    // = 0.83.
    doorFront_ = std::min(frontArch_[0] - 0.04f, s.cabinFront + 0.25f);
    // The largest z wins, so the door is at most 1.15 m long and stops short of the rear arch and
    // the cabin's end. From 0.83, with the arch's edge at -0.87 and the cabin's end at -1.4, it is
    // max(-0.32, -0.83, -1.3) = -0.32.
    doorRear_ = std::max({doorFront_ - 1.15f, rearArch_[1] + 0.04f, s.cabinRear + 0.1f});
  }

  float DoorFront() const { return doorFront_; }
  float DoorRear() const { return doorRear_; }
  float Front() const { return zf_; }
  float Rear() const { return zr_; }
  float HalfWidth() const { return w_; }
  float RoofHalfWidth() const { return w_ - s_.tumblehome; }
  bool HasTail() const { return tail_; }
  // Without a tail the description's TailHeight has no effect, and the body keeps the beltline to
  // its end.
  float TailTop() const { return tail_ ? s_.tailHeight : s_.beltline; }

  // The top of the lower body along its length: the hood falls from the
  // windscreen's foot to the nose, the tail from the rear window's foot.
  float Top(float z) const {
    // A straight line: beltline 0.95, nose 0.75, foot at 0.7 and front at 2.05 give 0.85 halfway,
    // at z 1.375. The lower limit on the divisor keeps a vanishing hood from dividing by zero.
    if (z >= s_.cabinFront) return s_.beltline + (s_.noseHeight - s_.beltline) * (z - s_.cabinFront) / std::max(zf_ - s_.cabinFront, 0.01f);
    if (z <= s_.cabinRear && tail_)
      return s_.beltline + (s_.tailHeight - s_.beltline) * (s_.cabinRear - z) / std::max(s_.cabinRear - zr_, 0.01f);
    return s_.beltline;
  }
  float BedFloor() const { return s_.floor + 0.4f; }

  // The order matters: Body() ends in Lights(), which fills lights_, and Parts() fills joints_;
  // Dummies() reads both and so comes last. Materials are declared ahead of the geometry that
  // names them.
  std::string Model() {
    Line("# Written by velvane-data from the car's shape.lua.");
    Line("material paint 5 FFFFFFFF 0 skin1.tga");
    for (const char* w : {"window_front", "window_rear", "window_left", "window_right"})
      Line(std::string("material ") + w + " 6 80A0C0E0 5 windows.tga");
    // One material per lamp, under the lamp's own name, because LightsIni() gives that name as the
    // light's Material.
    Line("material light_head_l 10 FFFFFFE0 0 lights.tga");
    Line("material light_head_r 10 FFFFFFE0 0 lights.tga");
    Line("material light_brake_l 10 FFC01010 0 lights.tga");
    Line("material light_brake_r 10 FFC01010 0 lights.tga");
    Line("material light_reverse 10 FFF0F0F0 0 lights.tga");
    Line("material interior 7 FF303030 0 interior.tga");
    Line("material chrome 8 FFC0C0C8 0 chrome.tga");
    Line("material shadow 13 80000000 5 shadow.tga");
    Line("material plate 7 FFFFFFFF 0 plate.tga");
    Body();
    Frame();
    Parts();
    Dummies();
    return out_.str();
  }

  // The windscreen's outward normal: forward, and up as much as it leans
  // back.
  Vector3 WindscreenNormal() const {
    // Runs from the windscreen's foot to the underside of the roof's front edge, the same two
    // heights Greenhouse() uses for the glass.
    const Vector3 up{0, (s_.roof - 0.05f) - s_.beltline, s_.roofFront - s_.cabinFront};
    // A quarter turn about x. A glass rising 0.4 while it leans back 0.3 gives (0, 0.3, 0.4),
    // normalized to (0, 0.6, 0.8); an upright one gives +z.
    return Vector3{0, -up.z, up.y}.Normalized();
  }

  // Two wipers lying across the foot of the windscreen, a little off the
  // glass: the left one's pivot near the left pillar, the right one's near
  // the middle, each arm reaching half the glass's width (bone 0 the arm,
  // bone 1 the blade, as the wiper clips move them).
  std::string WipersModel() const {
    // The same normal is handed out as wiperAxis, so the wipers lie off the glass along the axis
    // they turn about.
    const Vector3 n = WindscreenNormal();
    const Vector3 along = Vector3{0, n.z, -n.y};  // up the glass
    // The 0.065 is the glass's inset at its foot in Greenhouse(), 0.03 for the cabin and 0.035 for
    // the pillar. A half width of 0.9 gives 0.835 and an arm of 0.4175.
    const float half = w_ - 0.065f, arm = half * 0.5f;
    std::ostringstream t;
    t << "skinned\n# Written by velvane-data from the car's shape.lua: the wipers at the\n"
         "# foot of the windscreen.\nmaterial wiper 3 FF101010 0 chrome.tga\n";
    for (const auto& [name, x] : {std::pair{"wiper_left", -half * 0.62f}, std::pair{"wiper_right", half * 0.06f}}) {
      // 5 cm up the glass and 2.5 cm off it, which clears the glass's own half thickness of 6 mm.
      const Vector3 at = Vector3{x, s_.beltline + 0.01f, s_.cabinFront} + along * 0.05f + n * 0.025f;
      t << "object " << name << " " << Vec(at) << "\nsurface wiper\nbone 0\n";
      // Written in the object's own coordinates, with the pivot at 0. Centre and half length are
      // equal, so the arm runs from the pivot to x = arm; the blade below sits 3 cm further along.
      t << "box wiper " << Num(arm * 0.5f) << " 0 0.01 " << Num(arm * 0.5f) << " 0.008 0.008\nbone 1\n";
      t << "box wiper " << Num(arm * 0.5f + 0.03f) << " 0.01 0.02 " << Num(arm * 0.5f) << " 0.012 0.01\nend\n";
    }
    return t.str();
  }

  // The car's collision boxes: the whole car, the lower body, the cabin.
  std::string BodyIni() const {
    // A tail higher than the beltline raises the split between the lower and the upper box, so the
    // two meet at one height without overlapping.
    const float low = std::max(s_.beltline, TailTop());
    const float wr = RoofHalfWidth();
    std::string t = "-- Written by velvane-data from the car's shape.lua: the whole car, the\n"
                    "-- lower body and the cabin, in model coordinates.\n";
    const auto box = [&](const char* name, const Vector3& lo, const Vector3& hi) {
      t += std::string("Collision") + name + "Min = { " + Num(lo.x) + ", " + Num(lo.y) + ", " + Num(lo.z) + " }\n";
      t += std::string("Collision") + name + "Max = { " + Num(hi.x) + ", " + Num(hi.y) + ", " + Num(hi.z) + " }\n";
    };
    // The bumpers stand out of the body: the boxes reach them.
    const float front = zf_ + 0.11f, rear = zr_ - 0.11f;
    // The 0.11 at either end is the bumper's outer face from Parts(): its centre 0.05 outside the
    // body plus its half depth of 0.06. Change them together.
    box("Full", {-w_, s_.floor, rear}, {w_, s_.roof, front});
    box("Bottom", {-w_, s_.floor, rear}, {w_, low, front});
    box("Top", {-wr, low, s_.cabinRear}, {wr, s_.roof, s_.cabinFront});
    return t;
  }

 private:
  void Line(const std::string& line) { out_ << line << "\n"; }

  // c is the centre in the car's coordinates and h the half sizes. The centre is written relative
  // to origin_, the place of the current object.
  void Box(const char* material, const Vector3& c, const Vector3& h) {
    Line(std::string("box ") + material + " " + Vec(c - origin_) + " " + Vec(h));
  }
  // Takes eight corners, four round one face and then the four opposite them in the same order.
  // Like Box(), it expects the car's coordinates and takes origin_ off.
  void Hexa(const char* material, const Vector3 (&k)[8]) {
    std::string line = std::string("hexa ") + material;
    for (const Vector3& p : k) line += " " + Vec(p - origin_);
    Line(line);
  }
  // A block between two cross sections at z0 < z1, from x0 to x1, with its
  // bottom and top at each end.
  void Block(const char* material, float x0, float x1, float z0, float z1, float bottom0, float bottom1, float top0,
             float top1) {
    // A block too thin to matter is dropped without a message, which lets callers pass cuts that
    // coincide. The tests are negated so that a NaN is dropped too.
    if (!(z1 - z0 > 0.01f) || !(x1 - x0 > 0.01f) || !(top0 - bottom0 > 0.02f) || !(top1 - bottom1 > 0.02f)) return;
    const Vector3 k[8] = {{x0, bottom0, z0}, {x1, bottom0, z0}, {x1, bottom1, z1}, {x0, bottom1, z1},
                          {x0, top0, z0},    {x1, top0, z0},    {x1, top1, z1},    {x0, top1, z1}};
    Hexa(material, k);
  }
  // A thin plate through the four corners, `thick` through.
  void Plate(const char* material, const Quad& q, float thick) {
    // The cross product of the diagonals gives a usable normal even when the four corners are not
    // quite in one plane.
    Vector3 n = (q.p[2] - q.p[0]).Cross(q.p[3] - q.p[1]);
    // Half the thickness goes to either side of the corners. The limit on the length keeps a quad
    // without area from dividing by zero.
    n = n * (0.5f * thick / std::max(n.Length(), 1e-6f));
    const Vector3 k[8] = {q.p[0] - n, q.p[1] - n, q.p[2] - n, q.p[3] - n, q.p[0] + n, q.p[1] + n, q.p[2] + n, q.p[3] + n};
    Hexa(material, k);
  }
  // A bar of square section `t` from a to b.
  void Bar(const char* material, const Vector3& a, const Vector3& b, float t) {
    // The section is laid flat in x and z at both ends, so a leaning pillar still ends level at
    // belt and roof. A level bar would have no height, which is why the roll hoop's top is a
    // Block().
    const float h = t * 0.5f;
    const Vector3 k[8] = {a + Vector3{-h, 0, -h}, a + Vector3{h, 0, -h}, a + Vector3{h, 0, h}, a + Vector3{-h, 0, h},
                          b + Vector3{-h, 0, -h}, b + Vector3{h, 0, -h}, b + Vector3{h, 0, h}, b + Vector3{-h, 0, h}};
    Hexa(material, k);
  }

  // The lower body in blocks between the places where its outline changes:
  // the cabin's ends, and along the sides the wheel arches.
  void Body() {
    Line("\ncell 0.25");
    Line("object body 0 0 0");
    std::vector<float> zones = {zr_, s_.cabinRear, s_.cabinFront, zf_};
    std::vector<float> sides = zones;
    // An arch may reach past the end of the car: radius 0.35 needs 0.43 m ahead of the axle, more
    // than an overhang of 0.3. Such an edge is left out, and the panel ends with the body.
    for (float z : {frontArch_[0], frontArch_[1], rearArch_[0], rearArch_[1]})
      if (z > zr_ && z < zf_) sides.push_back(z);
    std::sort(zones.begin(), zones.end());
    std::sort(sides.begin(), sides.end());
    // Top() is straight between neighbouring zones, so a single block follows the outline of each
    // one.
    for (size_t i = 0; i + 1 < zones.size(); ++i) {
      const float z0 = zones[i], z1 = zones[i + 1];
      // Behind the cabin of a pickup the core is the bed's floor.
      const bool bed = s_.bed && z1 <= s_.cabinRear + 0.001f;
      Block("paint", -core_, core_, z0, z1, s_.floor, s_.floor, bed ? BedFloor() : Top(z0 + 0.001f),
            bed ? BedFloor() : Top(z1 - 0.001f));
    }
    // With a track wide enough for the core to fill the body's width there is no room for side
    // panels, and the arches are left out with them.
    if (core_ < w_ - 0.02f) {
      for (size_t i = 0; i + 1 < sides.size(); ++i) {
        const float z0 = sides[i], z1 = sides[i + 1], mid = (z0 + z1) * 0.5f;
        // The arch edges are among the cuts, so a slice lies wholly inside an arch or wholly
        // outside it, and its middle is enough to tell which.
        const bool arch = (mid > frontArch_[0] && mid < frontArch_[1]) || (mid > rearArch_[0] && mid < rearArch_[1]);
        // Over a wheel the panel starts at the arch's top; elsewhere it starts 4 cm above the
        // core's underside.
        const float bottom = arch ? archTop_ : s_.floor + 0.04f;
        const float t0 = Top(z0 + 0.001f), t1 = Top(z1 - 0.001f);
        Block("paint", -w_, -core_, z0, z1, bottom, bottom, t0, t1);
        Block("paint", core_, w_, z0, z1, bottom, bottom, t0, t1);
      }
    }
    if (s_.bed) {
      // The bed's floor and the cabin's back wall.
      Block("interior", -core_ + 0.02f, core_ - 0.02f, zr_ + 0.05f, s_.cabinRear - 0.02f, BedFloor(), BedFloor(),
            BedFloor() + 0.01f, BedFloor() + 0.01f);
    }
    // No new object has been started, so the cabin and the lamps become part of "body" as well.
    Greenhouse();
    Lights();
  }

  // The cabin: the roof on its pillars, the glass between them.
  void Greenhouse() {
    // ReadCarShape() refuses such a low roof already; this covers a CarShape filled in some other
    // way.
    if (!(s_.roof - s_.beltline > 0.2f)) return;
    // The cabin is wb wide at the belt and wr at the roof, so the sides lean in by the difference.
    // Half width 0.9 and tumblehome 0.12 give 0.87 and 0.78. The roof takes up the 5 cm above top.
    const float wb = w_ - 0.03f, wr = RoofHalfWidth(), belt = s_.beltline, top = s_.roof - 0.05f;
    const float rearFoot = belt;
    Block("paint", -wr, wr, s_.roofRear, s_.roofFront, top, top, s_.roof, s_.roof);
    for (float side : {-1.0f, 1.0f}) {
      Bar("paint", {side * wb, belt, s_.cabinFront}, {side * wr, top, s_.roofFront}, 0.07f);
      Bar("paint", {side * wb, rearFoot, s_.cabinRear + 0.05f}, {side * wr, top, s_.roofRear + 0.05f}, 0.11f);
      // Long cabins get a middle pillar at the door's rear edge, held 0.2 m away from either end
      // of the roof.
      if (s_.cabinFront - s_.cabinRear > 1.6f) {
        const float zb = std::clamp(doorRear_, s_.roofRear + 0.2f, s_.roofFront - 0.2f);
        Bar("paint", {side * wb, belt, zb}, {side * wr, top, zb}, 0.08f);
      }
    }
    const float e = 0.035f;
    Plate("window_front", {{{-wb + e, belt + 0.01f, s_.cabinFront}, {wb - e, belt + 0.01f, s_.cabinFront},
                            {wr - e, top + 0.01f, s_.roofFront}, {-wr + e, top + 0.01f, s_.roofFront}}},
          0.012f);
    Plate("window_rear", {{{wb - e, rearFoot + 0.01f, s_.cabinRear}, {-wb + e, rearFoot + 0.01f, s_.cabinRear},
                           {-wr + e, top + 0.01f, s_.roofRear}, {wr - e, top + 0.01f, s_.roofRear}}},
          0.012f);
    for (float side : {-1.0f, 1.0f}) {
      // The side glass stands 4 mm outside the line of the pillars' middles.
      const float x0 = side * (wb + 0.004f), x1 = side * (wr + 0.004f);
      Plate(side < 0 ? "window_left" : "window_right",
            {{{x0, belt + 0.01f, s_.cabinRear + 0.06f}, {x0, belt + 0.01f, s_.cabinFront - 0.03f},
              {x1, top + 0.01f, s_.roofFront - 0.03f}, {x1, top + 0.01f, s_.roofRear + 0.06f}}},
            0.012f);
    }
    // The cabin's floor at the beltline, dark like the seats.
    Block("interior", -wb + 0.02f, wb - 0.02f, s_.cabinRear + 0.04f, s_.cabinFront - 0.02f, belt, belt, belt + 0.006f,
          belt + 0.006f);
  }

  void Lights() {
    Line("cell 0");
    // Lamps follow the nose and the tail but stay at least 0.3 m above the floor: nose 0.75 and
    // floor 0.2 give max(0.65, 0.5) = 0.65.
    const float head = std::max(s_.noseHeight - 0.1f, s_.floor + 0.3f), brake = std::max(TailTop() - 0.12f, s_.floor + 0.3f);
    const float hx = w_ - 0.26f, bx = w_ - 0.16f;
    // Centred 6 mm outside the nose with a half depth of 10 mm, so a lamp is sunk 4 mm into the
    // body and leaves no gap.
    Box("light_head_l", {-hx, head, zf_ + 0.006f}, {0.14f, 0.05f, 0.01f});
    Box("light_head_r", {hx, head, zf_ + 0.006f}, {0.14f, 0.05f, 0.01f});
    Box("light_brake_l", {-bx, brake, zr_ - 0.006f}, {0.1f, 0.06f, 0.01f});
    Box("light_brake_r", {bx, brake, zr_ - 0.006f}, {0.1f, 0.06f, 0.01f});
    Box("light_reverse", {0.3f, brake, zr_ - 0.006f}, {0.06f, 0.04f, 0.01f});
    // Kept for Dummies(), whose name tables use the same order: two head lights, two brake lights,
    // the reverse light. Indices below 2 face forward.
    lights_[0] = {-hx, head, zf_ + 0.01f};
    lights_[1] = {hx, head, zf_ + 0.01f};
    lights_[2] = {-bx, brake, zr_ - 0.01f};
    lights_[3] = {bx, brake, zr_ - 0.01f};
    lights_[4] = {0.3f, brake, zr_ - 0.01f};
  }

  // What is drawn but never dents: the underside, the seats, the
  // dashboard, the number plates, the roll hoop; the shadow; the steering
  // wheel; the wheels.
  void Frame() {
    const float wb = w_ - 0.03f;
    const Vector3 seat{s_.seat[0], s_.seat[1], s_.seat[2]};
    Line("\nobject frame 0 0 0");
    Box("interior", {0, s_.floor - 0.02f, (zf_ + zr_) * 0.5f}, {core_ - 0.05f, 0.02f, (zf_ - zr_) * 0.5f - 0.1f});
    for (float side : {-1.0f, 1.0f}) {
      // Both seats are written whichever side the description gives, hence the absolute value. The
      // sign still counts for the steering wheel below, which goes with the driver's seat.
      const Vector3 hips{side * std::fabs(seat.x), seat.y, seat.z};
      Box("interior", hips + Vector3{0, -0.07f, -0.04f}, {0.2f, 0.06f, 0.24f});
      Box("interior", hips + Vector3{0, 0.28f, -0.32f}, {0.2f, 0.3f, 0.05f});
    }
    Box("interior", {0, s_.beltline + 0.05f, s_.cabinFront - 0.16f}, {wb - 0.06f, 0.06f, 0.12f});
    // The number plates: on the front bumper, and at the tail clear of
    // the trunk, a hatch or a tailgate.
    const float rearPlate = tail_ && !s_.bed ? zr_ - 0.008f : zr_ - 0.04f;
    // Starts 1 mm in front of the bumper's face at zf_ + 0.11. At the rear, the larger offset
    // likewise leaves 1 mm behind a tailgate or hatch, whose outer face is at zr_ - 0.035.
    Box("plate", {0, s_.floor + 0.12f, zf_ + 0.115f}, {0.2f, 0.05f, 0.004f});
    Box("plate", {0, s_.floor + 0.31f, rearPlate}, {0.2f, 0.05f, 0.004f});
    if (s_.rollBar) {
      const float up = s_.roof + 0.22f, z = (s_.roofFront + s_.roofRear) * 0.5f, wr = RoofHalfWidth() - 0.05f;
      Bar("chrome", {-wr, s_.roof - 0.02f, z}, {-wr, up, z}, 0.06f);
      Bar("chrome", {wr, s_.roof - 0.02f, z}, {wr, up, z}, 0.06f);
      Block("chrome", -wr - 0.03f, wr + 0.03f, z - 0.03f, z + 0.03f, up - 0.06f, up - 0.06f, up, up);
    }
    Line("\nobject body_shadow 0 0 0");
    // Lies 5 to 15 mm above the ground, so it does not coincide with it, and reaches a little past
    // the body all round.
    Box("shadow", {0, 0.01f, (zf_ + zr_) * 0.5f}, {w_ + 0.06f, 0.005f, (zf_ - zr_) * 0.5f + 0.05f});
    Line("\nobject steering_wheel_lo " + Vec(seat + Vector3{0, 0.52f, 0.64f}) + " 90 0 0");
    Line("wheel interior 0 0 0 0.17 0.02 12");
    // The wheel centres are one radius above the ground, so a tyre of that radius just touches y =
    // 0.
    const float x = s_.track * 0.5f, z = s_.wheelbase * 0.5f, y = s_.wheelRadius;
    Line("\nempty placeholder_tire_fl " + Vec({-x, y, z}));
    Line("empty placeholder_tire_fr " + Vec({x, y, z}));
    Line("empty placeholder_tire_rl " + Vec({-x, y, -z}));
    Line("empty placeholder_tire_rr " + Vec({x, y, -z}));
  }

  // An object at `at` whose geometry is written around it.
  void Object(const std::string& name, const Vector3& at) {
    // From here until the next object the geometry calls still take the car's coordinates, and the
    // helpers write them relative to `at`. Box, plate and hexa lines must come after this call,
    // not before.
    Line("object " + name + " " + Vec(at));
    origin_ = at;
  }

  void Parts() {
    Line("\n# Parts: each has a table in panels.ini.");
    Line("cell 0.2");
    // The hood along the nose's top, hinged at the windscreen.
    const float hood0 = s_.cabinFront + 0.03f, hood1 = zf_ - 0.1f, hx = w_ - 0.09f;
    // The hood's middle surface lies 12 mm above the body with half of its 25 mm below, so it
    // rests on the blocks with no visible gap.
    const Quad hood{{{-hx, Top(hood0) + 0.012f, hood0}, {hx, Top(hood0) + 0.012f, hood0},
                     {hx, Top(hood1) + 0.012f, hood1}, {-hx, Top(hood1) + 0.012f, hood1}}};
    Object("hood", (hood.p[0] + hood.p[2]) * 0.5f);
    Plate("paint", hood, 0.025f);
    // Recorded under the part's name; Dummies() turns it into "hood_joint". Here it lies on the
    // edge next to the windscreen.
    joints_.push_back({"hood", {0, Top(hood0) + 0.012f, hood0}});
    // The trunk: a lid on the tail, a tailgate at the bed's end, or the
    // lower half of the hatch.
    if (s_.bed) {
      // The bed is tested before the tail, as a pickup can have both. The tailgate's pivot is on
      // its lower edge, so it folds down.
      const float y0 = BedFloor(), y1 = TailTop() - 0.02f, x = w_ - 0.05f, z = zr_ - 0.015f;
      Object("trunk", {0, (y0 + y1) * 0.5f, z});
      Box("paint", {0, (y0 + y1) * 0.5f, z}, {x, (y1 - y0) * 0.5f, 0.02f});
      joints_.push_back({"trunk", {0, y0, z}});
    } else if (tail_) {
      const float z0 = s_.cabinRear - 0.03f, z1 = zr_ + 0.1f, x = w_ - 0.09f;
      const Quad lid{{{x, Top(z0) + 0.012f, z0}, {-x, Top(z0) + 0.012f, z0}, {-x, Top(z1) + 0.012f, z1},
                      {x, Top(z1) + 0.012f, z1}}};
      Object("trunk", (lid.p[0] + lid.p[2]) * 0.5f);
      Plate("paint", lid, 0.025f);
      // The lid's pivot is on its front edge, by the rear window.
      joints_.push_back({"trunk", {0, Top(z0) + 0.012f, z0}});
    } else {
      // With floor 0.2 and beltline 0.95 the hatch's panel spans 0.44 to 0.92. Its pivot is on the
      // upper edge, unlike the tailgate's.
      const float y0 = s_.floor + 0.24f, y1 = s_.beltline - 0.03f, x = w_ - 0.1f, z = zr_ - 0.015f;
      Object("trunk", {0, (y0 + y1) * 0.5f, z});
      Box("paint", {0, (y0 + y1) * 0.5f, z}, {x, (y1 - y0) * 0.5f, 0.02f});
      joints_.push_back({"trunk", {0, y1, z}});
    }
    // The doors over the sides between the arches, hinged at the front.
    const float dy0 = s_.floor + 0.07f, dy1 = s_.beltline - 0.01f;
    for (float side : {-1.0f, 1.0f}) {
      const std::string name = side < 0 ? "door_l" : "door_r";
      // The door is 32 mm thick and centred 14 mm outside the body, so its inner face is sunk 2 mm
      // into the side panel.
      const Vector3 c{side * (w_ + 0.014f), (dy0 + dy1) * 0.5f, (doorFront_ + doorRear_) * 0.5f};
      Object(name, c);
      Box("paint", c, {0.016f, (dy1 - dy0) * 0.5f, (doorFront_ - doorRear_) * 0.5f});
      joints_.push_back({name, {side * w_, c.y, doorFront_}});
    }
    // The bumpers at the two ends, each held by one joint.
    const float by = s_.floor + 0.12f;
    Object("bumper_f", {0, by, zf_ + 0.05f});
    Box("paint", {0, by, zf_ + 0.05f}, {w_ - 0.01f, 0.1f, 0.06f});
    // The joint lies 1 cm inside the body's end, where the bumper is held.
    joints_.push_back({"bumper_f", {0, by, zf_ - 0.01f}});
    Object("bumper_r", {0, by, zr_ - 0.05f});
    Box("paint", {0, by, zr_ - 0.05f}, {w_ - 0.01f, 0.1f, 0.06f});
    joints_.push_back({"bumper_r", {0, by, zr_ + 0.01f}});
    Line("cell 0");
    // Placed from the door's front edge, because the mirror hangs on the left door: its table in
    // PanelsIni() names door_l as parent.
    const Vector3 mirror{-(w_ + 0.08f), s_.beltline + 0.07f, doorFront_ - 0.12f};
    Object("mirror_l", mirror);
    Box("chrome", mirror, {0.06f, 0.05f, 0.04f});
    joints_.push_back({"mirror_l", mirror + Vector3{0.05f, 0, 0}});
    const Vector3 exhaust{0.45f * w_, s_.floor + 0.04f, zr_ - 0.02f};
    // Written by hand because Object() has no turn to give. origin_ is set here as Object() would
    // do it.
    Line("object exhaust_1 " + Vec(exhaust) + " 90 0 0");
    origin_ = exhaust;
    Line("wheel chrome 0 0 0 0.045 0.12 8");
    joints_.push_back({"exhaust_1", exhaust + Vector3{0, 0, 0.1f}});
    // Back to the car's own origin, so that no later geometry is shifted by the exhaust's place.
    origin_ = {};
  }

  void Dummies() {
    Line("\n# The lights and their flares, which face the way they shine.");
    static const char* const kLights[5] = {"light_head_l", "light_head_r", "light_brake_l", "light_brake_r",
                                           "light_reverse"};
    static const char* const kFlares[5] = {"flare_head_l", "flare_head_r", "flare_brake_l", "flare_brake_r",
                                           "flare_reverse"};
    for (int i = 0; i < 5; ++i) Line(std::string("dummy ") + kLights[i] + " " + Vec(lights_[i]));
    // A flare sits 1 cm further out than its lamp, clear of the surface; the rear ones are turned
    // round.
    for (int i = 0; i < 5; ++i)
      Line(std::string("dummy ") + kFlares[i] + " " + Vec(lights_[i] + Vector3{0, 0, i < 2 ? 0.01f : -0.01f}) +
           (i < 2 ? " 0 0 0" : " 180 0 0"));
    Line("# The parts' pivots and the anchors of their joints.");
    // The names come from Parts(), so a new part needs just its entry in joints_ to get a pivot
    // here.
    for (const auto& [name, at] : joints_) Line("dummy " + name + "_joint " + Vec(at));
    const float by = s_.floor + 0.12f;
    // The anchors hold the bumpers at opposite ends, the front one on +x and the rear one on -x.
    // The names must match the Position entries in PanelsIni().
    Line("dummy bumper_f_anchor " + Vec({w_ - 0.05f, by, zf_ + 0.05f}));
    Line("dummy bumper_r_anchor " + Vec({-(w_ - 0.05f), by, zr_ - 0.05f}));
    Line("dummy mirror_l_anchor " + Vec({-(w_ + 0.03f), s_.beltline + 0.07f, doorFront_ - 0.12f}));
    // The same place as the pivot recorded in Parts(), reached from the body's end: -0.02 + 0.1 =
    // 0.08. The mirror's anchor and pivot coincide in the same way.
    const Vector3 exhaust{0.45f * w_, s_.floor + 0.04f, zr_ + 0.08f};
    Line("dummy exhaust_1_anchor " + Vec(exhaust));
    Line("dummy exhaust_1_dummy_1 " + Vec(exhaust + Vector3{0, 0, -0.22f}) + " 180 0 0");
    Line("dummy exhaust_1_dummy_2 " + Vec(exhaust + Vector3{0, 0, -0.3f}) + " 180 0 0");
    Line("dummy engine_fire_dummy " + Vec({0, Top(zf_ - 0.6f), zf_ - 0.6f}));
    Line("dummy engine_smoke_dummy " + Vec({0, Top(zf_ - 0.5f) + 0.1f, zf_ - 0.5f}));
  }

  // A reference, so the CarShape must outlive the writer.
  const CarShape& s_;
  std::ostringstream out_;
  Vector3 origin_;
  float w_, zf_, zr_, core_, archTop_, doorFront_, doorRear_;
  float frontArch_[2], rearArch_[2];
  bool tail_;
  Vector3 lights_[5];
  // Part name and pivot in the car's coordinates, added by Parts() in the order written.
  std::vector<std::pair<std::string, Vector3>> joints_;
};

// The parts' tables; the forces they take grow with the car's toughness.
std::string PanelsIni(float tough) {
  // Momenta are multiplied by the toughness; masses, crash volumes, nominal values and angles are
  // not. Toughness 2 turns the hood's CrashMomentum { 1.5, 10 } into { 3, 20 } and its release
  // from 30 into 60.
  const auto pair = [&](float a, float b) { return "{ " + Num(a * tough) + ", " + Num(b * tough) + " }"; };
  const auto crash = [&](float lo, float hi, float nominal) {
    return "  CrashMomentum = " + pair(lo, hi) + ",\n  CrashVolume = { 0.25, 0.7 },\n  CrashNominal = " +
           Num(nominal) + ",\n";
  };
  const auto unlock = [&](float lo, float hi, float release) {
    return "  UnlockMomentum = " + pair(lo, hi) + ",\n  ReleaseMomentum = " + Num(release * tough) + ",\n";
  };
  // The angles arrive as ready-made Lua lists, since they are the same for every car.
  const auto joint = [](const char* anchor, const char* min, const char* max, const char* rest) {
    return std::string("  Joints = {\n    { Position = \"") + anchor + "\", MinAngle = " + min + ", MaxAngle = " + max +
           ",\n      RestAngle = " + rest + ", Stiffness = { 0.4, 0.4, 0.4 } },\n  },\n";
  };
  std::string t = "-- Written by velvane-data from the car's shape.lua: one table per part.\n\n";
  // The body has crash values but no mass and no unlock values, unlike the parts that can come
  // off.
  t += "body = {\n" + crash(1.5f, 12, 60) + "}\n\n";
  t += "hood = {\n  Mass = 14,\n" + crash(1.5f, 10, 40) + unlock(6, 12, 30) + "  MaxAngle = 70,\n  OrientationAngle = 0,\n}\n\n";
  t += "trunk = {\n  Mass = 10,\n" + crash(1.5f, 10, 40) + unlock(6, 12, 30) + "  MaxAngle = 60,\n  OrientationAngle = 0,\n}\n\n";
  for (const char* door : {"door_l", "door_r"})
    t += std::string(door) + " = {\n  Mass = 20,\n" + crash(1.5f, 10, 45) + unlock(8, 14, 22) + "}\n\n";
  t += "bumper_f = {\n  Mass = 8,\n" + crash(1, 8, 30) + unlock(4, 8, 10) +
       joint("bumper_f_anchor", "{ -15, -20, -10 }", "{ 15, 20, 10 }", "{ 0, 10, 0 }") + "}\n\n";
  t += "bumper_r = {\n  Mass = 8,\n" + crash(1, 8, 30) + unlock(4, 8, 10) +
       joint("bumper_r_anchor", "{ -15, -20, -10 }", "{ 15, 20, 10 }", "{ 0, -10, 0 }") + "}\n\n";
  t += "mirror_l = {\n  Mass = 1,\n" + crash(0.5f, 4, 10) + unlock(2, 4, 5) + "  Parent = \"door_l\",\n" +
       joint("mirror_l_anchor", "{ -5, -60, -5 }", "{ 5, 60, 5 }", "{ 0, 30, 0 }") + "}\n\n";
  t += "exhaust_1 = {\n  Mass = 3,\n" + crash(1, 8, 20) + unlock(5, 10, 15) +
       joint("exhaust_1_anchor", "{ -20, -5, -5 }", "{ 5, 5, 5 }", "{ -10, 0, 0 }") + "}\n";
  return t;
}

// The same text for every car, because the lamp and flare names in the mesh are fixed. Count has
// to equal the number of light() calls below.
std::string LightsIni() {
  std::string t = "-- Written by velvane-data: Toggle 0 always lit (head lights), 1 while\n"
                  "-- braking, 2 in reverse gear.\nCount = 5\nLights = {\n";
  // Both strings carry more than their names say: the text after the size lands inside the flare's
  // table, and rest lands in the light's own table.
  const auto light = [&](const char* name, const char* flare, const char* size, const char* rest) {
    t += std::string("  { Position = \"") + name + "\", DamageSpeed = { 6, 12 }, Material = \"" + name + "\"" + rest +
         ", NumFlares = 1,\n    Flares = { { Orientation = \"" + flare + "\", Size = " + size + " } } },\n";
  };
  light("light_head_l", "flare_head_l", "{ 0.6, 0.6 }, Sharpness = 4, Toggle = 0", ", Priority = 1");
  light("light_head_r", "flare_head_r", "{ 0.6, 0.6 }, Sharpness = 4, Toggle = 0", ", Priority = 1");
  light("light_brake_l", "flare_brake_l", "{ 0.4, 0.4 }, Sharpness = 2, MaxAlpha = 0.8, Toggle = 1", "");
  light("light_brake_r", "flare_brake_r", "{ 0.4, 0.4 }, Sharpness = 2, MaxAlpha = 0.8, Toggle = 1", "");
  light("light_reverse", "flare_reverse", "{ 0.3, 0.3 }, Sharpness = 2, MaxAlpha = 0.7, Toggle = 2", "");
  return t + "}\n";
}

}  // namespace

// Returns false with a message at the first problem found. By then out has been reset and perhaps
// partly filled, so it is of use on success alone.
bool ReadCarShape(const std::string& text, const std::string& file, CarShape& out, std::string& error) {
  out = CarShape{};
  ShapeReader r(text, file);
  if (!r.Ran()) return Fail(error, file + ": the description does not run");
  struct Key {
    const char* name;
    float* value;
    float min, max;
  };
  CarShape& s = out;
  // The limits themselves are allowed. These keys are required; a missing one is reported by
  // Number().
  const Key keys[] = {
      {"Wheelbase", &s.wheelbase, 1.5f, 4}, {"FrontOverhang", &s.frontOverhang, 0.3f, 1.5f},
      {"RearOverhang", &s.rearOverhang, 0.3f, 2}, {"Width", &s.width, 1.2f, 2.3f}, {"Track", &s.track, 1, 2.2f},
      {"WheelRadius", &s.wheelRadius, 0.2f, 0.6f}, {"TireHalfWidth", &s.tireHalfWidth, 0.05f, 0.25f},
      {"Floor", &s.floor, 0.1f, 0.8f}, {"Beltline", &s.beltline, 0.5f, 1.6f}, {"Roof", &s.roof, 0.9f, 2.6f},
      {"NoseHeight", &s.noseHeight, 0.4f, 1.6f}, {"TailHeight", &s.tailHeight, 0.4f, 1.6f},
      {"CabinFront", &s.cabinFront, -1, 2.5f}, {"CabinRear", &s.cabinRear, -3, 1},
      {"RoofFront", &s.roofFront, -1.5f, 2.5f}, {"RoofRear", &s.roofRear, -3, 1}, {"Tumblehome", &s.tumblehome, 0, 0.3f},
  };
  for (const Key& k : keys) {
    if (!r.Number(k.name, *k.value, error)) return false;
    if (*k.value < k.min || *k.value > k.max)
      return Fail(error, file + ": " + k.name + " " + Num(*k.value) + " is outside " + Num(k.min) + " to " + Num(k.max));
  }
  // Both switches are numbers in the description: 0 or absent is off, anything else on. Toughness
  // keeps the CarShape's own value when absent.
  float bed = 0, rollBar = 0;
  if (!r.Optional("Toughness", s.toughness, error) || !r.Optional("Bed", bed, error) ||
      !r.Optional("RollBar", rollBar, error))
    return false;
  if (s.toughness < 0.2f || s.toughness > 5) return Fail(error, file + ": Toughness " + Num(s.toughness) + " is outside 0.2 to 5");
  s.bed = bed != 0;
  s.rollBar = rollBar != 0;
  std::vector<double> seat, paints, stripe;
  if (!r.Numbers("Seat", 3, seat, error) || !r.Numbers("Paint", 6, paints, error) ||
      !r.Numbers("Stripe", 1, stripe, error))
    return false;
  for (int i = 0; i < 3; ++i) s.seat[i] = float(seat[size_t(i)]);
  // Clamped first because converting a double outside the range of uint32_t is undefined; -1
  // becomes 0. A fraction is cut off.
  for (double p : paints) s.paints.push_back(uint32_t(std::clamp(p, 0.0, 4294967295.0)));
  s.stripe = uint32_t(std::clamp(stripe[0], 0.0, 4294967295.0));
  const float zf = s.wheelbase * 0.5f + s.frontOverhang, zr = -(s.wheelbase * 0.5f + s.rearOverhang);
  // The comparison is strict, so callers shift a value to state their rule: adding 0.2 asks for a
  // gap, taking off 0.001 lets two equal values pass.
  const auto order = [&](const char* a, float va, const char* b, float vb, const char* how) {
    return va < vb || Fail(error, file + ": " + a + " " + Num(va) + " must be " + how + " " + b + " " + Num(vb));
  };
  // Uses the writer's own door calculation, so that the check and the mesh cannot differ. Nothing
  // is written by it.
  const BodyWriter writer(s);
  // Wheelbase 1.5 with radius 0.6 puts the front arch's edge at 0.07, which leaves no room for a
  // door.
  if (!(writer.DoorFront() - writer.DoorRear() > 0.5f))
    return Fail(error, file + ": the doors between the wheel arches and the cabin's ends would be shorter than 0.5 m");
  // The chain stops at the first broken rule, so error holds that rule's message. The wheel rule
  // leaves at least 5 cm between the arch's top, 2 * radius + 0.05, and the nose.
  return order("Floor", s.floor, "Beltline", s.beltline, "under") &&
         order("Beltline", s.beltline + 0.2f, "Roof", s.roof, "at least 0.2 under") &&
         order("WheelRadius", 2 * s.wheelRadius + 0.1f, "NoseHeight", s.noseHeight, "under a nose above the wheels: twice") &&
         order("CabinRear", s.cabinRear, "CabinFront", s.cabinFront, "behind") &&
         order("RoofRear", s.roofRear, "RoofFront", s.roofFront, "behind") &&
         order("CabinRear", s.cabinRear - 0.001f, "RoofRear", s.roofRear, "at or behind") &&
         order("RoofFront", s.roofFront - 0.001f, "CabinFront", s.cabinFront, "at or behind") &&
         order("CabinFront", s.cabinFront + 0.3f, "the front end", zf, "at least 0.3 behind") &&
         order("the rear end", zr - 0.001f, "CabinRear", s.cabinRear, "at or behind") &&
         order("Seat height", s.seat[1], "Beltline", s.beltline, "under") &&
         order("the seat's middle", std::fabs(s.seat[0]) + 0.15f, "the half width", s.width * 0.5f, "inside");
}

// Makes no checks of its own and has no way to report an error, so the shape should have passed
// ReadCarShape(). One writer serves the mesh, the boxes and the wipers, which keeps their
// measurements in step.
DemoCarSources CarBodySources(const CarShape& shape) {
  BodyWriter writer(shape);
  DemoCarSources s;
  s.bodyModel = writer.Model();
  s.bodyIni = writer.BodyIni();
  s.panelsIni = PanelsIni(shape.toughness);
  s.lightsIni = LightsIni();
  s.wipersModel = writer.WipersModel();
  s.wiperAxis = writer.WindscreenNormal();
  s.paints = shape.paints;
  s.stripe = shape.stripe;
  return s;
}

}  // namespace vv::demo
