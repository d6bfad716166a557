# Soccer on the second arena: the goal across the way 56 m past the ramp,
# its goalkeeper sliding along the line.
Stunt = 2
Event = 14
