-- The stunt buggy: short and narrow on big soft tyres that stand out of
-- its sides, a small cabin under a roll hoop. Light and quick to turn.
-- velvane-data car writes the car's folder from these numbers
-- (tools/demodata/DemoCarBody.h).
Wheelbase = 2.3
FrontOverhang = 0.55
RearOverhang = 0.5
Width = 1.5
Track = 1.75
WheelRadius = 0.42      -- tire_2
TireHalfWidth = 0.16
Floor = 0.45
Beltline = 1.0
Roof = 1.55
NoseHeight = 0.98
TailHeight = 1.05
CabinFront = 0.5
CabinRear = -1.0
RoofFront = 0.0
RoofRear = -0.85
Tumblehome = 0.15
RollBar = 1
Seat = { -0.3, 0.62, -0.35 }
Toughness = 0.9
Paint = { 0xFFFFD000, 0xFF00C0A0, 0xFFFF4000, 0xFF80FF00, 0xFFFF00A0, 0xFF00A0FF }
Stripe = { 0xFF101010 }
