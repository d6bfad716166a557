# Bullseye on the first arena: the driver lands on the curling target.
Stunt = 1
Event = 2
