# The sprint loop: a short oval of two 150 m straights joined by half
# circles of 45 m (about 580 m), a lap of it in well under half a minute,
# for races that must end soon (two machines racing in a test). Points are
# x, y (the road's height), z; the start line is the first point.
Kind = "loop"
SegmentLength = 4
RoadWidth = 12
KerbWidth = 1
VergeWidth = 2
WallHeight = 1
WallThickness = 0.5
GrassWidth = 20
CentreLine = {
  {25, 0, -45}, {75, 0, -45},
  {97.5, 0, -38.97}, {113.97, 0, -22.5}, {120, 0, 0}, {113.97, 0, 22.5}, {97.5, 0, 38.97},
  {75, 0, 45}, {25, 0, 45}, {-25, 0, 45}, {-75, 0, 45},
  {-97.5, 0, 38.97}, {-113.97, 0, 22.5}, {-120, 0, 0}, {-113.97, 0, -22.5}, {-97.5, 0, -38.97},
  {-75, 0, -45}, {-25, 0, -45},
}
# The sunny weather's SunPosition, as on the demo loop.
Sun = { X = 400, Y = 500, Z = -300 }
