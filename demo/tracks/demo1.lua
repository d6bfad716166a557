# The demo race loop: an oval of two 300 m straights joined by half circles
# of 100 m (about 1.23 km), with one rise and fall on the back straight.
# Points are x, y (the road's height), z; the start line is the first point.
Kind = "loop"
SegmentLength = 4
RoadWidth = 12
KerbWidth = 1
VergeWidth = 2
WallHeight = 1
WallThickness = 0.5
GrassWidth = 20
CentreLine = {
  {0, 0, -100}, {75, 0, -100}, {150, 0, -100},
  {200, 0, -86.6}, {236.6, 0, -50}, {250, 0, 0}, {236.6, 0, 50}, {200, 0, 86.6},
  {150, 0, 100}, {100, 0, 100}, {50, 3, 100}, {0, 6, 100}, {-50, 3, 100}, {-100, 0, 100}, {-150, 0, 100},
  {-200, 0, 86.6}, {-236.6, 0, 50}, {-250, 0, 0}, {-236.6, 0, -50}, {-200, 0, -86.6},
  {-150, 0, -100}, {-75, 0, -100},
}
# The sunny weather's SunPosition: its walls' and gantry's shadows.
Sun = { X = 400, Y = 500, Z = -300 }
