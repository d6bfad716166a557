# The field goal on the second arena: the posts across the way 54 m past
# the ramp, sixteen puppets sliding to and fro before them.
Stunt = 2
Event = 10
