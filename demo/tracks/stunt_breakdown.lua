# Breakdown on the first arena: five scoring pads along the way, the
# farther paying more, with a conveyor belt before each of the last four.
Stunt = 1
Event = 7
