# Baseball on the second arena: the bat slanted across the way 14 m past
# the ramp, the field fanning out to its right.
Stunt = 2
Event = 13
