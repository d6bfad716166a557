# The demo derby arena: a round floor of 60 m with a 2 m wall, a pool
# whose bed lies 1.5 m below the water line (y = 0), and a sand patch across
# the computer drivers' ring between two grid places.
Kind = "arena"
SegmentLength = 4
Radius = 60
WallHeight = 2
WallThickness = 0.5
GrassWidth = 10
StartRadius = 40
Pool = { Inner = 12, Outer = 24, From = 20, To = 70, Depth = 1.5 }
Sand = { Inner = 28, Outer = 52, From = 190, To = 220 }
Ring = { Inner = 30, Outer = 50 }
# The dusk weather's SunPosition: the wall's long shadow.
Sun = { X = -600, Y = 250, Z = 100 }
