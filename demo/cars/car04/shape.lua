-- The muscle car: wide and low, a long hood, a short fastback roof set far
-- back. Fast, and fragile for it. velvane-data car writes the car's folder
-- from these numbers (tools/demodata/DemoCarBody.h).
Wheelbase = 2.8
FrontOverhang = 1.05
RearOverhang = 0.95
Width = 1.88
Track = 1.58
WheelRadius = 0.31      -- tire_0
TireHalfWidth = 0.105
Floor = 0.26
Beltline = 0.8
Roof = 1.3
NoseHeight = 0.74
TailHeight = 0.8
CabinFront = 0.25
CabinRear = -1.3
RoofFront = -0.3
RoofRear = -1.0
Tumblehome = 0.14
Seat = { -0.38, 0.43, -0.85 }
Toughness = 0.7
Paint = { 0xFF101010, 0xFFB01818, 0xFF1838B8, 0xFFE8C010, 0xFF10A050, 0xFFF07010 }
Stripe = { 0xFFF0F0F0 }
