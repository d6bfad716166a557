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

-- The cars: "Car" lists one row per car, addressed as
-- "Velvane2.Cars.Car[n]". Almost every value is a pair (stock car, fully
-- upgraded car) that the car's upgrade factors interpolate; a gear pair is
-- (ratio, inertia) of the stock car, then of the upgraded one. The number
-- at the end of DataPath is the car's data folder number.
Velvane2 = {
  Cars = {
    Car = tableref{"Velvane2.Cars.Car01"},
    Car01 = {
      Name = string("Demo Coupe"),
      DataPath = string("data/cars/car01/"),
      Price = int(12000),
      CenterOfMass = vector3(0, 0.45, 0.1),
      CenterOfDownforce = vector3(0, 0.4, -0.2),
      DriverLoc = vector3(-0.35, 0.8, -0.25),
      DriverAnimId = int(0),
      Mass = vector2(1140, 1080),
      Durability = vector2(0.3, 0.8),
      SpeedLimit = vector2(200, 240),
      SubjectiveHandling = vector2(0.4, 0.7),
      WindowBrightness = float(0.6),
      MassFudgeFactor = float(1.25),
      Body = {
        ArcadeSteerBalanceFactor = vector4(0.5, 0.5, 0.6, 0.6),
        ArcadeSteerBalanceRate = vector4(2.0, 2.0, 3.0, 3.0),
        ArcadeBrakePower = vector2(1.0, 1.2),
        SuspensionBalance = vector2(0.5, 0.5),
        SlideControlBalance = vector2(0.5, 0.6),
        SlideControlFrontReduction = vector2(0.2, 0.3),
        SlideControlRearReduction = vector2(0.2, 0.3),
        AntiSpinReduction = vector2(0.3, 0.4),
        AeroDrag = vector2(0.35, 0.32),
        AeroDragLoc = vector3(0, 0.4, 0),
        DownforceConst = vector2(0.5, 1.0),
        TireTurnAngleIn = float(35),
        TireTurnAngleOut = float(30),
        BrakeBalance = vector2(0.6, 0.6),
        BrakeTorque = vector2(2500, 3200),
        HandBrakeTorque = vector2(3000, 3000),
        FrontTraction = bool(false),
        RearTraction = bool(true),
        FrontDifferential = {
          MaxTorque = float(800),
          Inertia = float(0.05),
          Throttle = { Value = float{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0} },
          Brake = { Value = float{0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5} },
          Speed = { Value = float{1.0, 0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5,
                                  0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5} },
        },
        RearDifferential = {
          MaxTorque = float(1200),
          Inertia = float(0.08),
          Throttle = { Value = float{0, 0.15, 0.3, 0.45, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1.0} },
          Brake = { Value = float{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75} },
          Speed = { Value = float{1.0, 1.0, 0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.6,
                                  0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6} },
        },
      },
      Engine = {
        PeakPowerRpm = vector2(6000, 6200),
        PeakPower = vector2(110, 150),          -- kW
        PeakTorqueRpm = vector2(4000, 4200),
        PeakTorque = vector2(200, 260),         -- N m
        RedLineRpm = vector2(6500, 7000),
        RpmLimit = vector2(500, 600),
        ZeroPowerRpm = vector2(500, 500),
        IdleRpm = vector2(900, 900),
        NitroStorage = vector2(100, 200),
        NitroAcceleration = vector2(0.3, 0.5),
        TurboAcceleration = vector2(0, 0.05),
        InertiaEngine = vector2(0.15, 0.12),
        EngineFriction = vector2(0.02, 0.015),
      },
      Gearbox = {
        GearR = vector4(-3.2, 0.02, -3.2, 0.02),
        Gear1 = vector4(3.5, 0.02, 3.3, 0.015),
        Gear2 = vector4(2.1, 0.015, 2.0, 0.012),
        Gear3 = vector4(1.45, 0.012, 1.4, 0.01),
        Gear4 = vector4(1.1, 0.01, 1.08, 0.008),
        Gear5 = vector4(0.92, 0.008, 0.9, 0.007),
        Gear6 = vector4(0.8, 0.007, 0.78, 0.006),
        NumGears = int(6),
        EndRatio = vector2(3.9, 3.7),
        ClutchEngageTime = vector2(0.3, 0.2),
        ClutchReleaseTime = vector2(0.2, 0.1),
        ClutchTorque = vector2(400, 600),
      },
      Suspension = {
        FrontIndependent = bool(true),
        FrontMinLength = vector2(0.15, 0.12),
        FrontMaxLength = vector2(0.45, 0.4),
        FrontRestLength = vector2(0.35, 0.3),
        FrontDefaultCompression = vector2(0.08, 0.06),
        FrontBumpDamp = vector2(0.3, 0.35),
        FrontReboundDamp = vector2(0.5, 0.55),
        FrontBumperLength = vector2(0.05, 0.05),
        FrontBumperConst = vector2(40000, 50000),
        FrontBumperRestitution = vector2(0.2, 0.2),
        FrontRollbarStiffness = vector2(0.3, 0.5),
        FrontCamberAngle = vector2(-1.0, -1.5),
        FrontCamberChangeUp = vector2(2.0, 2.0),
        FrontCamberChangeDown = vector2(-1.0, -1.0),
        FrontCamberChangeIn = vector2(0.5, 0.5),
        FrontCamberChangeOut = vector2(0.5, 0.5),
        RearIndependent = bool(false),
        RearMinLength = vector2(0.15, 0.12),
        RearMaxLength = vector2(0.45, 0.4),
        RearRestLength = vector2(0.35, 0.3),
        RearDefaultCompression = vector2(0.09, 0.07),
        RearBumpDamp = vector2(0.3, 0.35),
        RearReboundDamp = vector2(0.5, 0.55),
        RearBumperLength = vector2(0.05, 0.05),
        RearBumperConst = vector2(40000, 50000),
        RearBumperRestitution = vector2(0.2, 0.2),
        RearRollbarStiffness = vector2(0.2, 0.4),
        RearCamberAngle = vector2(-0.5, -1.0),
        RearCamberChangeUp = vector2(1.5, 1.5),
        RearCamberChangeDown = vector2(-1.0, -1.0),
        RearCamberChangeIn = vector2(0.3, 0.3),
        RearCamberChangeOut = vector2(0.3, 0.3),
      },
      Tires = {
        FrontRadius = float(0.31),
        FrontWidth = float(0.2),
        FrontMass = float(15),
        FrontMomentOfInertia = float(0.8),
        FrontSuspensionLift = float(0),
        RearRadius = float(0.31),
        RearWidth = float(0.22),
        RearMass = float(15),
        RearMomentOfInertia = float(0.85),
        RearSuspensionLift = float(0),
        RollingResistance = float(0.015),
        InducedDrag = float(0.1),
        PneumaticTrail = float(0.03),
        PneumaticOffset = float(1.0),
        OptimalSlipRatio = float(0.1),
        OptimalSlipAngle = float(6),
        OptimalSlipLoad = float(1.0),
        OptimalLoadFactor = float(0.5),
        XFriction = vector2(1.0, 1.0),
        ZFriction = vector2(1.0, 1.0),
        MeshId = int(0),
        SkinId = int(0),
      },
    },
  },
}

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
	-- Surface kinds of the tires, in the order of the tracks' surface ids
	-- (0 asphalt, 1 grass, 2 concrete); each scales the car's own tire data.
	Physics = {
		TireDynamics = {
			Asphalt = {
				RollingResistance = float(1.0), InducedDragCoeff = float(1.0),
				PneumaticTrail = float(1.0), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 1.0, 0), XStiffness = vector3(1.0, 1.0, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(1.1, -0.02), XFriction = vector2(1.05, -0.02),
				FrictionBoost = float(0), SlideUnderSteer = float(0), SlideControl = float(1.0),
				UnderSteer = float(0), SlowDown = float(0), AntiSpin = float(1.0),
			},
			Grass = {
				RollingResistance = float(4.0), InducedDragCoeff = float(1.5),
				PneumaticTrail = float(0.8), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 0.6, 0), XStiffness = vector3(0.6, 0.8, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(0.6, -0.01), XFriction = vector2(0.55, -0.01),
				FrictionBoost = float(0), SlideUnderSteer = float(0.2), SlideControl = float(0.5),
				UnderSteer = float(0.2), SlowDown = float(0.3), AntiSpin = float(0.5),
			},
			Concrete = {
				RollingResistance = float(1.0), InducedDragCoeff = float(1.0),
				PneumaticTrail = float(1.0), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 1.0, 0), XStiffness = vector3(1.0, 1.0, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(1.0, -0.02), XFriction = vector2(0.95, -0.02),
				FrictionBoost = float(0), SlideUnderSteer = float(0), SlideControl = float(1.0),
				UnderSteer = float(0), SlowDown = float(0), AntiSpin = float(1.0),
			},
		},
	},
	-- The garage's tables: the cars on sale with their classes, the parts
	-- and the upgrades by category (the garage reads them).
	Cars = {
		Car01 = { Row = int(0), Class = string("a") },
	},
	Parts = {
		Engine = { Category = string("EngineTorque"), Price = int(2000) },
	},
	Upgrades = {
		EngineTorque = { Levels = int(3), Price = int(2000) },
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
  -- How hits dent, damage and wreck cars and throw their drivers out: the
  -- race values, and the derby's while the rules are a derby. Thresholds
  -- and rates are per unit of the car's mass.
  RaceDamage = {
    PlayerDamageRate = float(1.0),
    VisualDamageScale = float(1.0),
    CarVisualDurabilityDamageScale = float(0.5),
    ObjVisualDurabilityDamageScale = float(0.5),
    EnvVisualDurabilityDamageScale = float(0.5),
    CarDamageScale = float(1.0),
    ObjDamageScale = float(0.8),
    EnvDamageScale = float(1.0),
    CarDurabilityDamageScale = float(0.5),
    ObjDurabilityDamageScale = float(0.5),
    EnvDurabilityDamageScale = float(0.5),
    CarArmor = float(0.4),
    ObjArmor = float(0.5),
    EnvArmor = float(0.5),
    CarDurabilityArmor = float(0.5),
    ObjDurabilityArmor = float(0.5),
    EnvDurabilityArmor = float(0.5),
    BodyDamageRate = float(60.0),
    EngineDamageRate = float(80.0),
    TireDamageRate = float(100.0),
    TireReleaseTolerance = float(0.75),
    CarRagdollDamageScale = float(1.0),
    ObjRagdollDamageScale = float(1.0),
    EnvRagdollDamageScale = float(1.0),
    CarRagdollDurabilityDamageScale = float(0.3),
    ObjRagdollDurabilityDamageScale = float(0.3),
    EnvRagdollDurabilityDamageScale = float(0.3),
    RagdollSideLaunchTolerance = float(3.0),
    RagdollFrontalLaunchTolerance = float(2.0),
    RagdollEjectVel = float(2.4),
    SmokeMinDamage = float(0.5),
    SmokeAmountRange = vector2(0.1, 1.0),
    SmokeWreckedAmount = float(1.0),
  },
  DerbyDamage = {
    PlayerDamageRate = float(1.0),
    VisualDamageScale = float(1.2),
    CarVisualDurabilityDamageScale = float(0.5),
    ObjVisualDurabilityDamageScale = float(0.5),
    EnvVisualDurabilityDamageScale = float(0.5),
    CarDamageScale = float(1.5),
    ObjDamageScale = float(1.0),
    EnvDamageScale = float(0.8),
    CarDurabilityDamageScale = float(0.5),
    ObjDurabilityDamageScale = float(0.5),
    EnvDurabilityDamageScale = float(0.5),
    CarArmor = float(0.3),
    ObjArmor = float(0.5),
    EnvArmor = float(0.6),
    CarDurabilityArmor = float(0.5),
    ObjDurabilityArmor = float(0.5),
    EnvDurabilityArmor = float(0.5),
    BodyDamageRate = float(40.0),
    EngineDamageRate = float(60.0),
    TireDamageRate = float(80.0),
    TireReleaseTolerance = float(0.5),
    CarRagdollDamageScale = float(1.0),
    ObjRagdollDamageScale = float(1.0),
    EnvRagdollDamageScale = float(1.0),
    CarRagdollDurabilityDamageScale = float(0.3),
    ObjRagdollDurabilityDamageScale = float(0.3),
    EnvRagdollDurabilityDamageScale = float(0.3),
    RagdollSideLaunchTolerance = float(3.0),
    RagdollFrontalLaunchTolerance = float(2.5),
    RagdollEjectVel = float(2.4),
    SmokeMinDamage = float(0.5),
    SmokeAmountRange = vector2(0.1, 1.0),
    SmokeWreckedAmount = float(1.0),
  },
}
