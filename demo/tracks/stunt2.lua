# The second stunt arena (the targets of ski jump, field goal, bowling,
# basketball, baseball and soccer), set up for bowling: the ten pins 13.5 m
# past the ramp's top.
Stunt = 2
Event = 11
