# Stone skipping on the first arena: a wide pool across the way from 4 m
# before its front line on; the driver skims it towards the far wall.
Stunt = 1
Event = 4
Pool = { Inner = 20, Outer = 54, From = 150, To = 210, Depth = 1.5 }
