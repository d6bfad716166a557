# The card wall on the first arena: 26 cards face the ramp 32 m past it,
# the rest of the pack lies behind the wall.
Stunt = 1
Event = 8
