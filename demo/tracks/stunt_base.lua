# What every demo stunt arena adds to the derby arena's floor (arena1.lua
# runs first): a launch ramp in front of the first start place (the targets
# lie beyond it towards -x), the pool beside the way and the sand patch
# moved out of it.
Ramp = { Near = 30, Far = 24, Height = 1, Width = 6 }
Pool = { Inner = 28, Outer = 48, From = 70, To = 110, Depth = 1.5 }
Sand = { Inner = 28, Outer = 52, From = 250, To = 290 }
