-- The van: a tall box on tall tyres, a short nose and a cabin with windows
-- down its whole length. Heavy, slow and hard to break. velvane-data car
-- writes the car's folder from these numbers (tools/demodata/DemoCarBody.h).
Wheelbase = 3.0
FrontOverhang = 0.6
RearOverhang = 0.85
Width = 1.95
Track = 1.66
WheelRadius = 0.36      -- tire_1
TireHalfWidth = 0.125
Floor = 0.4
Beltline = 1.1
Roof = 2.2
NoseHeight = 0.95
TailHeight = 1.1
CabinFront = 1.3
CabinRear = -2.35       -- the rear window's foot: the tail itself
RoofFront = 0.75
RoofRear = -2.3
Tumblehome = 0.06
Seat = { -0.45, 0.75, 0.4 }
Toughness = 1.8
Paint = { 0xFFE8E8E8, 0xFFC8A030, 0xFF4060A0, 0xFFA03030, 0xFF60A060, 0xFF505050 }
Stripe = { 0xFFC02020 }
