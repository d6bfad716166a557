# The hills circuit (about 3 km): a 500 m straight along the south, a long
# climbing sweep to the north-east, a downhill run west, a hairpin at the
# west end with a crest just out of it that lifts the cars off the ground,
# then a loop that climbs round to the left and crosses its own way in on
# a bridge 8 m up, and the run down back to the start. Points are x, y (the
# road's height), z; the start line is the first point.
Kind = "loop"
SegmentLength = 4
RoadWidth = 11
KerbWidth = 1
VergeWidth = 2
WallHeight = 1
WallThickness = 0.5
GrassWidth = 14
CentreLine = {
  {0, 0, -300}, {160, 0, -300}, {310, 0, -300},
  {410, 0, -260}, {460, 2, -180}, {470, 5, -80}, {450, 8, 20}, {390, 10, 100}, {310, 10, 150},
  {220, 8, 170}, {140, 4, 180}, {100, 2, 180}, {75, 1.5, 180}, {50, 1, 180}, {25, 0.5, 180}, {0, 0, 180},
  {-100, 0, 180}, {-200, 2, 170}, {-270, 3, 160}, {-330, 3, 145},
  {-365, 3, 110}, {-360, 3, 70}, {-320, 3, 45},
  {-285, 4.5, 40}, {-250, 1.5, 35}, {-215, 0.5, 15}, {-183, 0, -17},
  # The crossing's way under, the loop climbing round a circle of 67 m, and over
  # on the bridge.
  {-150, 0, -50}, {-126, 0.3, -74},
  {-102.5, 0.8, -97.5}, {-80.7, 1.4, -112.1}, {-55, 1.9, -117.2}, {-29.3, 2.5, -112.1}, {-7.5, 3, -97.5},
  {7.1, 3.6, -75.7}, {12.2, 4.2, -50}, {7.1, 4.7, -24.3}, {-7.5, 5.3, -2.5}, {-29.3, 5.8, 12.1},
  {-55, 6.4, 17.2}, {-80.7, 6.9, 12.1}, {-102.5, 7.5, -2.5},
  {-126, 8, -26}, {-150, 8, -50}, {-190, 7.5, -90},
  {-240, 5, -140}, {-290, 2, -200}, {-310, 0, -250}, {-280, 0, -290},
  {-200, 0, -300}, {-100, 0, -300},
}
# The weather's SunPosition, low in the west.
Sun = { X = -500, Y = 300, Z = 100 }
