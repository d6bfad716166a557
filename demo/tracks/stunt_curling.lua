# Curling on the first arena: the target a sand square 44 m past the ramp,
# the 24 stones in a row by the wall.
Stunt = 1
Event = 1
