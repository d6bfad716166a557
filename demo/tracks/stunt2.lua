# The second demo stunt arena (ski jump, field goal, bowling, basketball,
# baseball, soccer): the derby arena's floor with a launch ramp in front of
# the first start place and the ten bowling pins 13.5 m past its top.
Kind = "arena"
Stunt = 2
SegmentLength = 4
Radius = 60
WallHeight = 2
WallThickness = 0.5
GrassWidth = 10
StartRadius = 40
Ramp = { Near = 30, Far = 24, Height = 1, Width = 6 }
Pool = { Inner = 28, Outer = 48, From = 70, To = 110, Depth = 1.5 }
Sand = { Inner = 28, Outer = 52, From = 250, To = 290 }
Ring = { Inner = 30, Outer = 50 }
Sun = { X = -600, Y = 250, Z = 100 }
