-- The demo game's property database. `velvane-data db` compiles this file
-- into data/Database/Velvane2.db (the `demo_data` target does it for
-- `make run`); `velvane-data db-dump` prints a database back in this form.
--
-- Each top-level assignment is a table below the root. Inside a table a
-- plain { ... } is a child table, and every other entry is a typed property:
--
--   Count  = int(3)                  Speed  = float(2.5)
--   Level  = byte(7)                 Active = bool(true)   (or just true)
--   Tint   = color(0x80FF4020)       Up     = vector3(0, 1, 0)
--   Name   = string("text")          Name   = string("text", 32)   -- capacity in bytes
--   Title  = wstring("text")         Title  = wstring("text", 64)  -- capacity in characters
--   Home   = tableref("Data.Cars.Car0")                            -- "" for none
--   Ratios = float{3.1, 1.9, 1.2}    -- braces make an array: Ratios[0], Ratios[1], ...
--   Car    = tableref{"Data.Cars.Car0", "Data.Cars.Car1"}          -- "Velvane2.Cars.Car[1]"
--
-- Names are looked up without regard to case. Tables are added here by the
-- parts of the game that read them.

Velvane2 = {}

-- Post-processing: bloom, radial blur and the colour filter, tuned by
-- designers; a property left out keeps its built-in value.
Data = {
	Effect = {
		PostProcess = {
			BloomDisable = bool(false),
			BloomShow = bool(false),
			BloomFromLuminance = bool(false),
			BloomMonochromeCombine = bool(false),
			BloomPasses = int(2),
			RadialBlurShow = bool(false),
			RadialBlurPasses = int(2),
			RadialBlurZoomStart = float(0.97),
			RadialBlurZoomMultiplier = float(0.97),
			RadialBlurZoomCenter = float{0.5, 0.5},
			RadialBlurStrength = float(1.0),
			ColorFilter = bool(false),
			BloomDownsampled = bool(false),
		},
	},
}

-- Game-rule tunables; the settings record shares their storage.
Settings = {
  GlobalRules = {
    GhostTimeMs = int(3000),
    PlayerDamageRate = float(1.0),
    MaxSpeedWhenResetAllowed = float(5.0),
    ResetSpeed = float(0.0),
    GlobalCarMassFudgeFactor = float(1.0),
    PlayerVsAIMassFudgeFactor = float(1.0),
    DerbyStandingStillResetTimeMs = int(10000),
    DerbyStandingStillSpeed = float(1.0),
    DerbyStartImmunityTimeMs = int(3000),
    DerbyResetThrottleThreshold = float(0.5),
    DerbyResetThrottleTimeMs = int(2000),
    TireContactSwitchTimeMs = int(100),
  },
}
