# The hills circuit (about 2.6 km): a 700 m straight along the south, a
# long climbing sweep to the north-east, a downhill run west, a hairpin at
# the west end with a crest just out of it that lifts the cars off the
# ground, and a winding run back to the start. Points are x, y (the road's height), z;
# the start line is the first point.
Kind = "loop"
SegmentLength = 4
RoadWidth = 11
KerbWidth = 1
VergeWidth = 2
WallHeight = 1
WallThickness = 0.5
GrassWidth = 14
CentreLine = {
  {0, 0, -300}, {200, 0, -300}, {400, 0, -300},
  {500, 0, -260}, {550, 2, -180}, {560, 5, -80}, {540, 8, 20}, {480, 10, 100}, {400, 10, 150},
  {300, 8, 170}, {200, 4, 180}, {130, 2, 180}, {95, 1.5, 180}, {70, 1, 180}, {40, 0.5, 180}, {0, 0, 180},
  {-100, 0, 180}, {-200, 2, 170}, {-270, 3, 160}, {-330, 3, 145},
  {-365, 3, 110}, {-360, 3, 70}, {-320, 3, 45},
  {-285, 4.5, 40}, {-250, 1.5, 35}, {-190, 0, -10}, {-200, 0, -80}, {-260, 0, -150}, {-310, 0, -230}, {-280, 0, -290},
  {-200, 0, -300}, {-100, 0, -300},
}
# The weather's SunPosition, low in the west.
Sun = { X = -500, Y = 300, Z = 100 }
