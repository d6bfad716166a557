# The first stunt arena (the targets of curling, bullseye, high jump, stone
# skipping, rings of fire, darts, breakdown and cards), set up for the high
# jump: the pool lies far behind the bar.
Stunt = 1
Event = 3
Pool = { Inner = 28, Outer = 48, From = 160, To = 200, Depth = 1.5 }
