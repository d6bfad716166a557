# Basketball on the second arena: eighteen hoops beyond the ramp, the
# nearer ones higher.
Stunt = 2
Event = 12
