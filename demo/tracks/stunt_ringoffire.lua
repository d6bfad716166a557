# Rings of fire on the first arena: ten rings along the way, the pool
# behind the last to cool off in.
Stunt = 1
Event = 5
Pool = { Inner = 28, Outer = 48, From = 160, To = 200, Depth = 1.5 }
