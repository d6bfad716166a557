# The ski jump on the second arena: a long run-up to a steep ramp (the
# start far enough inside the wall that the chase camera stays in), the
# landing zone from 26 m past its top on.
Stunt = 2
Event = 9
StartRadius = 52
Ramp = { Near = 36, Far = 26, Height = 3, Width = 6 }
