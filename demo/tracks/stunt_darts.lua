# Darts on the first arena: the board stands across the way 30 m past the
# ramp, its bull 4.5 m up.
Stunt = 1
Event = 6
