-- The compact hatchback: short and narrow, its tall cabin reaching to the
-- tail, a hatch for a trunk. Light and nimble, soon dented. velvane-data
-- car writes the car's folder from these numbers (tools/demodata/DemoCarBody.h):
-- metres, x right, y up from the ground, z forward from the middle of the
-- wheelbase.
Wheelbase = 2.45
FrontOverhang = 0.75
RearOverhang = 0.6
Width = 1.66
Track = 1.42
WheelRadius = 0.31      -- tire_0, as Tires.FrontRadius in the database
TireHalfWidth = 0.105
Floor = 0.3
Beltline = 0.86
Roof = 1.45
NoseHeight = 0.78
TailHeight = 0.9
CabinFront = 0.55       -- the windscreen's foot
CabinRear = -1.825      -- the rear window's foot: the tail itself
RoofFront = -0.25
RoofRear = -1.7
Tumblehome = 0.1
Seat = { -0.35, 0.5, -0.6 }  -- the driver's hips, the database's DriverLoc
Toughness = 0.8
-- skin1, skin2, then the computer drivers' skinai1 to skinai4.
Paint = { 0xFFF0A020, 0xFF30C0E0, 0xFFE04080, 0xFF80C030, 0xFFF0F0F0, 0xFF3050D0 }
Stripe = { 0xFF202020 }
