-- The pickup: long and high on tall tyres, a cab for two and an open load
-- bed with a tailgate. Heavy and tough. velvane-data car writes the car's
-- folder from these numbers (tools/demodata/DemoCarBody.h).
Wheelbase = 3.1
FrontOverhang = 0.85
RearOverhang = 1.0
Width = 1.9
Track = 1.62
WheelRadius = 0.36      -- tire_1
TireHalfWidth = 0.125
Floor = 0.42
Beltline = 1.08
Roof = 1.8
NoseHeight = 1.0
TailHeight = 1.05       -- the top of the bed's walls
CabinFront = 0.9
CabinRear = -0.5
RoofFront = 0.35
RoofRear = -0.45
Tumblehome = 0.08
Bed = 1
Seat = { -0.4, 0.72, -0.05 }
Toughness = 1.6
Paint = { 0xFF3A5F2A, 0xFF9A2A1A, 0xFF6A6A70, 0xFFD8C8A0, 0xFF1E3A6A, 0xFF202020 }
Stripe = { 0xFFE0E0E0 }
