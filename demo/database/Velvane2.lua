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
      EngineSound = string("Velvane2.EngineSounds.Demo"),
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
        ArcadeSteerBalanceFactor = vector4(2.0, 0.002, 2.0, 0.003),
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
  -- Engine sound tables, named by a car's EngineSound. The loops' names
  -- are files that velvane-data sound makes from demo/sound/engine.lua.
  EngineSounds = {
    Demo = {
      EngineMinDistance = float(6), GearShiftMinDistance = float(4),
      RPMSmooth = float(0.25), ThrottleSmooth = float(0.2),
      MinRPM = float(800), MaxRPM = float(7000),
      RPM_WobbleRate = int(768), RPM_WobbleDrop = float(120), RPM_WobbleDamageEffect = float(3),
      GearShiftGain = float(0.4), IsJet = bool(false),
      LoadSystem = { SteadyState = float(0.3), ThrottleScale = float(0.55), AccelerationScale = float(0.02) },
      CrossFader = {
        OnLow_RPM = float(2000), OnMid_RPM = float(4000), OnHigh_RPM = float(6500),
        OffLow_RPM = float(2000), OffMid_RPM = float(4000), OffHigh_RPM = float(6500),
        Idle_RPM = float(900),
        RPMXFader = vector3{{1, 0, 1400}, {1, 1000, 3500}, {1, 2800, 5600}, {1, 4800, 8000}},
        LoadXFader = vector3{{1, 0, 0.6}, {1, 0.4, 1}},
      },
      Samples = {
        OnLow = string("engine_onlow.wav"), OnMid = string("engine_onmid.wav"),
        OnHigh = string("engine_onhigh.wav"), OffLow = string("engine_offlow.wav"),
        OffMid = string("engine_offmid.wav"), OffHigh = string("engine_offhigh.wav"),
        IdleSample = string("engine_idle.wav"), GearShiftSample = string("gear_shift.wav"),
        NitroShotSample = string("nitro_shot.wav"), NitroLoopSample = string("nitro_hiss.wav"),
      },
      GearSystem = {
        GearInertia = float{0.6, 0.5, 0.45, 0.4, 0.35, 0.3},
        RevsClimb = float{0.9, 0.7, 0.6, 0.5, 0.45, 0.4},
      },
      DamageSystem = { SampleCount = int(4), Gain = float(0.8), GainRandom = float(0.3), PitchRandom = float(0.15),
                       SyncRPM = float(3000), TimeStep = float(180), TimeRandom = float(0.5) },
      DamageSamples = { Sample01 = string("backfire1.wav"), Sample02 = string("backfire2.wav"),
                        Sample03 = string("rattle1.wav"), Sample04 = string("rattle2.wav") },
      AISamples = { OnLoad = string("engine_ai_on.wav"), OffLoad = string("engine_ai_off.wav"),
                    OnLoadRPM = float(3000), OffLoadRPM = float(2000) },
    },
  },
}

-- Post-processing: bloom, radial blur and the colour filter, tuned by
-- designers; a property left out keeps its built-in value.
Data = {
	-- The cameras' tunables. FixedHead: how the driver's-eye camera moves
	-- (per unit of the car's sway) and tilts.
	Camera = {
		FixedHead = {
			["Location Scale X"] = float(0.024),
			["Location Scale Y"] = float(0.027),
			["Location Scale Z"] = float(0.024),
			["Direction Scale X"] = float(0.1),
			["Direction Scale Z"] = float(0.05),
			["Direction Offset X"] = float(0),
			["Direction Offset Z"] = float(0),
		},
		-- The chase camera's vertical spring: goal from the car's vertical
		-- speed, its stiffness and damping, and the pitch per unit offset.
		CarCameraTracker = {
			["vertical velocity scalar"] = float(0.25),
			["vertical velocity min"] = float(-1),
			["vertical velocity max"] = float(1),
			["spring coef"] = float(0.1),
			["spring damp"] = float(0.2),
			["rotate factor"] = float(0.1),
		},
		-- How explosions shake the view: strengths above "min input" (up to
		-- "max input") start a shake that a spring rings down.
		CameraDamageShake = {
			["min input"] = float(20),
			["max input"] = float(40),
			["scale input"] = float(0.1),
			["spring coef"] = float(0.4),
			["spring damp"] = float(0.05),
			["roll factor"] = float(0.1),
			["vertical factor"] = float(1),
		},
	},
	-- The stunt kinds in their order (Curling first); each names the replay
	-- its tutorial plays.
	Stunt = {
		Stunt = tableref{"Data.Stunt.Stunt00", "Data.Stunt.Stunt01", "Data.Stunt.Stunt02", "Data.Stunt.Stunt03", "Data.Stunt.Stunt04", "Data.Stunt.Stunt05", "Data.Stunt.Stunt06", "Data.Stunt.Stunt07", "Data.Stunt.Stunt08", "Data.Stunt.Stunt09", "Data.Stunt.Stunt10", "Data.Stunt.Stunt11", "Data.Stunt.Stunt12", "Data.Stunt.Stunt13"},
		Stunt00 = { TutorialFile = string("data/stunts/tutorials/Curling.rep") },
		Stunt01 = { TutorialFile = string("data/stunts/tutorials/Bullseye.rep") },
		Stunt02 = { TutorialFile = string("data/stunts/tutorials/HighJump.rep") },
		Stunt03 = { TutorialFile = string("data/stunts/tutorials/StoneSkipping.rep") },
		Stunt04 = { TutorialFile = string("data/stunts/tutorials/RingOfFire.rep") },
		Stunt05 = { TutorialFile = string("data/stunts/tutorials/Darts.rep") },
		Stunt06 = { TutorialFile = string("data/stunts/tutorials/Breakdown.rep") },
		Stunt07 = { TutorialFile = string("data/stunts/tutorials/RoyalFlush.rep") },
		Stunt08 = { TutorialFile = string("data/stunts/tutorials/SkiJump.rep") },
		Stunt09 = { TutorialFile = string("data/stunts/tutorials/FieldGoal.rep") },
		Stunt10 = { TutorialFile = string("data/stunts/tutorials/Bowling.rep") },
		Stunt11 = { TutorialFile = string("data/stunts/tutorials/Basketball.rep") },
		Stunt12 = { TutorialFile = string("data/stunts/tutorials/Baseball.rep") },
		Stunt13 = { TutorialFile = string("data/stunts/tutorials/Soccer.rep") },
	},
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
		-- The particle effects. Every table here must exist (start-up stops
		-- without one); a key left out reads as zero. Speeds are per second,
		-- a pair is a range (low, high) drawn at random, "FadePeak" is the
		-- fraction of life at which a particle is most opaque and "Damping"
		-- the share of its speed it keeps per 40 ms.
		GlobalSettings = {
			ParticleFillLimit = int(500),
		},
		Exhaust = {
			MinScreenSize = float(0.5), Propability = float(0.35),
			Lifetime = vector2(0.6, 1.2), AngleSpeed = float(300),
			Size = vector2(0.05, 0.09), Grow = vector2(0.25, 0.45),
			MinTurbulence = float(0.05), AddSpeedTurbulence = float(0.01), AddLoadTurbulence = float(0.1),
			MinVelocity = float(0.8), AddLoadVelocity = float(2.5), Damping = float(0.9),
			MinAlpha = float(0.15), AddLoadAlpha = float(0.35), FadePeak = float(0.1),
		},
		BackFire = {
			MinScreenSize = float(0.5), Propability = float(1.0),
			Lifetime = vector2(0.08, 0.16), AngleSpeed = float(600),
			Size = vector2(0.08, 0.14), Grow = vector2(0.6, 1.0),
			MinTurbulence = float(0.1), AddSpeedTurbulence = float(0.0), AddLoadTurbulence = float(0.2),
			MinVelocity = float(3.0), AddLoadVelocity = float(3.0), Damping = float(0.85),
			MinAlpha = float(1.0), AddLoadAlpha = float(0.0), FadePeak = float(0.05),
			Count = int(3),
		},
		Nitro = {
			MinScreenSize = float(0.5), Propability = float(1.0),
			Lifetime = vector2(0.06, 0.12), AngleSpeed = float(400),
			Size = vector2(0.06, 0.1), Grow = vector2(0.3, 0.6),
			MinTurbulence = float(0.05), AddSpeedTurbulence = float(0.0), AddLoadTurbulence = float(0.1),
			MinVelocity = float(6.0), AddLoadVelocity = float(4.0), Damping = float(0.9),
			MinAlpha = float(1.0), AddLoadAlpha = float(0.0), FadePeak = float(0.05),
			Count = int(2),
		},
		Jet = {
			MinScreenSize = float(0.5), Propability = float(1.0),
			Lifetime = vector2(0.1, 0.2), AngleSpeed = float(400),
			Size = vector2(0.1, 0.16), Grow = vector2(0.4, 0.8),
			MinTurbulence = float(0.05), AddSpeedTurbulence = float(0.0), AddLoadTurbulence = float(0.15),
			MinVelocity = float(8.0), AddLoadVelocity = float(6.0), Damping = float(0.9),
			MinAlpha = float(1.0), AddLoadAlpha = float(0.0), FadePeak = float(0.05),
			Count = int(2),
		},
		TireSmoke = {
			MinScreenSize = float(0.5), MinEmitAlpha = float(0.05), DelayDistance = float(0.5),
			DelayTimeMs = int(50), Spread = float(0.3), Upwards = float(0.4), FollowEmitter = float(0.3),
			Size = vector2(0.3, 0.5), Grow = vector2(0.8, 1.4), Lifetime = vector2(1.5, 2.5),
			AngleSpeed = float(150), Damping = float(0.95), Alpha = float(0.4), FadePeak = float(0.15),
		},
		Blast = {
			MinScreenSize = float(1.0), Size = vector2(0.8, 1.4), Grow = vector2(0.5, 1.5),
			Lifetime = vector2(0.3, 0.8), AngleSpeed = float(200), Damping = float(0.92),
			Alpha = vector2(0.7, 1.0), FadePeak = float(0.1),
			NumRingParticles = int(24), NumFirePerTick = int(12), FireOffsetByTime = float(1.0),
			FireVelocity = vector2(1.0, 4.0), BlastSpeed = float(12.0), UnitBlastForce = float(5000),
			RingLife = float(0.5), RingGrow = float(3.0),
			SmokeCount = int(10), SmokeSize = float(1.2), SmokeLife = float(3.0), SmokeGrow = float(1.0),
			SmokeUpwards = float(1.5), SmokeAlpha = float(0.5), SmokeFadePeak = float(0.2),
			SmokeDampen = float(0.97), Physics = bool(true),
		},
		SmokeTrail = {
			Spacing = float(0.3), Spread = float(0.4), Follow = float(0.2),
			SizePerRadius = vector2(3.0, 5.0), Grow = vector2(0.3, 0.9), Lifetime = vector2(1.0, 2.5),
			AngleSpeed = float(120), Damping = float(0.95), Alpha = float(0.5), FadePeak = float(0.15),
			AccelerationY = vector2(0.5, 1.0), ColorRange = vector2(0.3, 0.6),
		},
		WaterSplash = {
			NumParticles = int(12), SplashRadius = float(0.3), Gravity = float(9.81),
			VelocityUp = vector2(1.0, 2.5), VelocitySpread = vector2(0.5, 1.5),
			Size = vector2(0.1, 0.25), Grow = vector2(0.2, 0.5), Lifetime = vector2(0.5, 1.0),
			Alpha = vector2(0.4, 0.8), AngleSpeed = float(200), ["Fade peak"] = float(0.1),
			Damping = float(0.98), RingSpeed = float(0.8), RingSize = float(0.3), RingGrow = float(0.8),
			RingLifetime = float(1.2), PeakVolumeAtForce = float(10.0),
		},
		Debris = {
			CountPerHitVelocity = float(0.2), MinCount = int(1), MaxCount = int(12),
			Size = vector2(0.02, 0.06), Life = vector2(0.8, 1.6), Gravity = float(9.81), AngleSpeed = float(8),
		},
		Burn = {
			FireStartThreshold = float(0.9), FireIterations = int(2), FireRadius = float(0.4),
			FireSizePerRadius = vector2(0.6, 1.0), FireUpVelocity = vector2(1.0, 2.0),
			FireAlpha = vector2(0.6, 1.0), FireAngleSpeed = float(200), FireLife = vector2(0.3, 0.6),
			FireGrow = float(0.5), SmokeIterations = int(1), SmokeSpread = float(0.3),
			SmokeUpVelocity = vector2(1.0, 2.0), SmokeAccelVelocity = vector2(0.2, 0.5),
			SmokeLife = vector2(2.0, 3.5), SmokeSizePerRadius = vector2(0.8, 1.2), SmokeGrow = vector2(0.6, 1.2),
			SmokeAngleSpeed = float(100), SmokeAlpha = vector2(0.3, 0.6), SmokeToneRange = vector2(0.1, 0.3),
			SmokeSpeedFalloff = vector2(5.0, 20.0), FireSpeedFade = float(0.05), FireSpeedLife = float(0.02),
			FireSpeedQuicken = float(0.03), AmountRandomize = float(0.3), SmokeSpeedFade = float(0.02),
			SmokeSpeedLife = float(0.02), SmokeSpeedQuicken = float(0.02),
		},
		Spark = {
			CountPerHitVelocity = float(0.3), MinCount = int(1), MaxCount = int(16),
			Size = vector2(0.02, 0.04), Life = vector2(0.3, 0.6), Gravity = float(9.81), AngleSpeed = float(600),
		},
		Streak = {
			MaxScratchIterations = int(4), AmountScale = float(0.5), Size = vector2(0.01, 0.02),
			Life = vector2(0.3, 0.7), Gravity = float(9.81), ExplosionMul = float(2.0),
			MoveInwards = vector2(0.05, 0.15), VelocityInwards = vector2(0.5, 1.5), RandomPos = float(0.1),
			UpVelocity = vector2(1.0, 3.0), Backwards = vector2(0.2, 0.6), CountPerHitVelocity = float(0.25),
			MaxHitIterations = int(12), HitSpread = vector2(1.0, 3.0), NormalVelocityMul = float(0.3),
		},
		Glass = {
			Count = int(12), Size = vector2(0.02, 0.05), Life = vector2(1.0, 2.0),
			Gravity = float(9.81), AngleSpeed = float(10), NonAnimatedPropability = float(0.5),
		},
		Glass2 = {
			Count = int(20), Size = vector2(0.03, 0.07), Life = vector2(1.0, 2.5),
			Gravity = float(9.81), AngleSpeed = float(8), NonAnimatedPropability = float(0.5),
		},
		GlassCarWindow = {
			Count = int(16), Size = vector2(0.02, 0.04), Life = vector2(0.8, 1.6),
			Gravity = float(9.81), AngleSpeed = float(12), NonAnimatedPropability = float(0.6),
		},
		CollisionDust = {
			Spacing = float(0.4), Spread = float(0.5), Follow = float(0.3),
			SizePerRadius = vector2(0.3, 0.6), Grow = vector2(0.5, 1.0), Lifetime = vector2(1.0, 2.0),
			AngleSpeed = float(100), Damping = float(0.93), Alpha = vector2(0.3, 0.5), FadePeak = float(0.15),
			AccelerationY = vector2(0.1, 0.3), ColorRange = vector2(0.5, 0.7),
			NormalVelocity = float(1.0), UpwardsPerGrow = float(0.5),
		},
		Fire = {
			Spacing = float(0.2), Spread = float(0.2), Follow = float(0.5),
			SizePerRadius = vector2(0.8, 1.2), Grow = vector2(0.2, 0.6), Lifetime = vector2(0.3, 0.7),
			AngleSpeed = float(250), Damping = float(1.0), Alpha = float(0.9), FadePeak = float(0.1),
			AccelerationY = vector2(1.0, 2.0), ColorRange = vector2(0.8, 1.0),
		},
		-- Spray from the wheels on each kind of surface; the four-component
		-- values follow the wheel's state (rolling, sliding, spinning, locked).
		Tire = {
			Dust = {
				Size = vector2(0.2, 0.35), Lifetime = vector2(1.0, 2.0), Grow = vector2(0.6, 1.2),
				StartAngle = vector2(0, 1), AngleSpeed = float(120), Gravity = float(-0.2),
				Alpha = float(0.35), FadePeak = float(0.15),
				UpGainFromStateMin = vector4(0.1, 0.3, 0.4, 0.2), UpGainFromStateMaxMin = vector4(0.2, 0.4, 0.6, 0.3),
				UpGainConstant = vector2(0.2, 0.5), PropabilityFromState = vector4(0.1, 0.6, 0.8, 0.5),
				PropabilityRange = vector2(2.0, 20.0), Slip = float(0.5), FollowLinear = vector2(0.2, 0.4),
				FollowRotational = vector2(0.1, 0.2), OutwardsVelocity = vector2(0.2, 0.6),
				MasterPropability = float(0.6),
			},
			Dirt = {
				Size = vector2(0.08, 0.15), Lifetime = vector2(0.5, 1.0), Grow = vector2(0.1, 0.3),
				StartAngle = vector2(0, 1), AngleSpeed = float(300), Gravity = float(9.81),
				Alpha = float(0.9), FadePeak = float(0.05),
				UpGainFromStateMin = vector4(0.5, 1.0, 1.5, 0.5), UpGainFromStateMaxMin = vector4(1.0, 2.0, 3.0, 1.0),
				UpGainConstant = vector2(0.5, 1.5), PropabilityFromState = vector4(0.2, 0.7, 0.9, 0.4),
				PropabilityRange = vector2(2.0, 25.0), Slip = float(0.6), FollowLinear = vector2(0.3, 0.6),
				FollowRotational = vector2(0.3, 0.6), OutwardsVelocity = vector2(0.3, 1.0),
				MasterPropability = float(0.7),
			},
			TireSmoke = {
				Size = vector2(0.3, 0.5), Lifetime = vector2(1.5, 3.0), Grow = vector2(0.8, 1.5),
				StartAngle = vector2(0, 1), AngleSpeed = float(100), Gravity = float(-0.3),
				Alpha = float(0.45), FadePeak = float(0.2),
				UpGainFromStateMin = vector4(0.0, 0.2, 0.3, 0.1), UpGainFromStateMaxMin = vector4(0.1, 0.3, 0.5, 0.2),
				UpGainConstant = vector2(0.1, 0.3), PropabilityFromState = vector4(0.0, 0.8, 1.0, 0.6),
				PropabilityRange = vector2(3.0, 30.0), Slip = float(0.8), FollowLinear = vector2(0.1, 0.3),
				FollowRotational = vector2(0.0, 0.1), OutwardsVelocity = vector2(0.1, 0.4),
				MasterPropability = float(0.8),
			},
			SurfaceDebris = {
				Size = vector2(0.03, 0.06), Lifetime = vector2(0.4, 0.8), Grow = vector2(0, 0),
				StartAngle = vector2(0, 1), AngleSpeed = float(600), Gravity = float(9.81),
				Alpha = float(1.0), FadePeak = float(0.02),
				UpGainFromStateMin = vector4(0.5, 1.0, 2.0, 0.5), UpGainFromStateMaxMin = vector4(1.0, 2.0, 3.0, 1.0),
				UpGainConstant = vector2(0.5, 1.0), PropabilityFromState = vector4(0.1, 0.5, 0.8, 0.3),
				PropabilityRange = vector2(2.0, 20.0), Slip = float(0.5), FollowLinear = vector2(0.3, 0.6),
				FollowRotational = vector2(0.4, 0.8), OutwardsVelocity = vector2(0.5, 1.5),
				MasterPropability = float(0.5),
			},
			Water = {
				Size = vector2(0.1, 0.2), Lifetime = vector2(0.5, 0.9), Grow = vector2(0.3, 0.6),
				StartAngle = vector2(0, 1), AngleSpeed = float(200), Gravity = float(9.81),
				Alpha = float(0.6), FadePeak = float(0.1),
				UpGainFromStateMin = vector4(0.5, 0.8, 1.0, 0.5), UpGainFromStateMaxMin = vector4(1.0, 1.5, 2.0, 1.0),
				UpGainConstant = vector2(0.5, 1.5), PropabilityFromState = vector4(0.6, 0.8, 1.0, 0.6),
				PropabilityRange = vector2(1.0, 20.0), Slip = float(0.3), FollowLinear = vector2(0.4, 0.7),
				FollowRotational = vector2(0.4, 0.7), OutwardsVelocity = vector2(0.3, 0.8),
				MasterPropability = float(0.9),
			},
		},
		-- Spray where the body scrapes along each kind of surface.
		Body = {
			Dust = {
				Enabled = bool(true), MinEmitAtSpeed = float(2.0), Propability = float(0.5),
				Size = vector2(0.3, 0.5), Lifetime = vector2(1.0, 2.0), Grow = vector2(0.6, 1.0),
				AngleSpeed = float(100), Gravity = float(-0.2), Alpha = float(0.35), FadePeak = float(0.15),
				UpwardsBase = vector2(0.2, 0.5), UpwardsPerVelocity = float(0.05),
				FollowLinear = vector2(0.2, 0.4), Spread = float(0.3),
			},
			Dirt = {
				Enabled = bool(true), MinEmitAtSpeed = float(2.0), Propability = float(0.6),
				Size = vector2(0.08, 0.15), Lifetime = vector2(0.5, 1.0), Grow = vector2(0.1, 0.3),
				AngleSpeed = float(300), Gravity = float(9.81), Alpha = float(0.9), FadePeak = float(0.05),
				UpwardsBase = vector2(0.5, 1.5), UpwardsPerVelocity = float(0.1),
				FollowLinear = vector2(0.3, 0.6), Spread = float(0.5),
			},
			TireSmoke = {
				Enabled = bool(false), MinEmitAtSpeed = float(5.0), Propability = float(0.3),
				Size = vector2(0.3, 0.5), Lifetime = vector2(1.0, 2.0), Grow = vector2(0.6, 1.2),
				AngleSpeed = float(100), Gravity = float(-0.3), Alpha = float(0.3), FadePeak = float(0.2),
				UpwardsBase = vector2(0.1, 0.3), UpwardsPerVelocity = float(0.02),
				FollowLinear = vector2(0.1, 0.3), Spread = float(0.3),
			},
			SurfaceDebris = {
				Enabled = bool(true), MinEmitAtSpeed = float(3.0), Propability = float(0.4),
				Size = vector2(0.03, 0.06), Lifetime = vector2(0.4, 0.8), Grow = vector2(0, 0),
				AngleSpeed = float(600), Gravity = float(9.81), Alpha = float(1.0), FadePeak = float(0.02),
				UpwardsBase = vector2(0.5, 1.5), UpwardsPerVelocity = float(0.1),
				FollowLinear = vector2(0.3, 0.6), Spread = float(0.6),
			},
			Water = {
				Enabled = bool(true), MinEmitAtSpeed = float(1.0), Propability = float(0.8),
				Size = vector2(0.1, 0.25), Lifetime = vector2(0.5, 1.0), Grow = vector2(0.3, 0.6),
				AngleSpeed = float(200), Gravity = float(9.81), Alpha = float(0.6), FadePeak = float(0.1),
				UpwardsBase = vector2(0.5, 1.5), UpwardsPerVelocity = float(0.1),
				FollowLinear = vector2(0.4, 0.7), Spread = float(0.5),
			},
		},
		Object = {
			Dust = {
				HitVelocityThreshold = float(2.0), Upwards = vector2(0.3, 0.8), ObjectRadiusFactor = float(0.5),
				ObjectImpactFactor = float(0.4), RadiusRange = vector2(0.2, 2.0), Size = vector2(0.8, 1.2),
				Grow = vector2(0.3, 0.6), Life = vector2(1.0, 2.0), AngleSpeed = float(100),
				Alpha = vector2(0.3, 0.5), FadePeak = float(0.15),
			},
			Spark = {
				HitVelocityThreshold = float(3.0), AmountScale = float(0.8), MaxCount = int(12),
				Upwards = vector2(0.5, 2.0), Size = vector2(0.01, 0.02), Life = vector2(0.2, 0.5),
				RandomPos = float(0.1), HitSpread = vector2(1.0, 3.0),
			},
			Debris = {
				MinScreenSize = float(0.5), CountPerVolume = float(20), MinCount = int(4), MaxCount = int(24),
				Size = vector2(0.03, 0.1), Life = vector2(1.0, 2.0), Upwards = vector2(1.0, 3.0),
				Gravity = float(9.81), AngleSpeed = float(8), BaseSpreadVelocity = vector2(1.0, 3.0),
			},
			DebrisStreaks = {
				MinScreenSize = float(0.5), CountPerVolume = float(10), MinCount = int(2), MaxCount = int(12),
				Size = vector2(0.01, 0.02), Life = vector2(0.3, 0.6), Upwards = vector2(1.0, 2.5),
				Gravity = float(9.81), AngleSpeed = float(0), BaseSpreadVelocity = vector2(2.0, 5.0),
			},
		},
		Vapor = {
			Upwards = vector2(0.3, 0.8), RadiusRange = vector2(0.5, 1.0), Size = vector2(0.6, 1.0),
			Grow = vector2(0.5, 1.0), Life = vector2(0.8, 1.5), AngleSpeed = float(80),
			Alpha = vector2(0.2, 0.4), FadePeak = float(0.2),
		},
	},
	-- Surface kinds of the tires; a track's surface names one by its name
	-- (its index in this order is the surface's dynamics index). Each scales
	-- the car's own tire data.
	Physics = {
		-- The local player's steering filter. The centring and digital rates
		-- here are overridden by the game (0.99, 1.5, 3.5).
		Car = {
			Steering_PC = {
				Sensitivity = float(0.5), MinAnalogSpeed = float(1.0), MaxAnalogSpeed = float(5.528),
				MinAtDelta = float(0.1), MaxAtDelta = float(1.0), CenteringSpeed = float(8.0),
				DigitalThreshold = float(0), MinDigitalSpeed = float(2.0), MaxDigitalSpeed = float(4.0),
				SteeringLimitRate = vector4(0.9, 0.75, 0.4, 0.4),
				SteeringLimitSpeed = vector4(20, 90, 200, 300),
				SteeringSpeedRate = vector4(1.0, 1.0, 1.0, 1.0),
			},
		},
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
			-- The rest of the grounds the demo tracks' surface script names
			-- (data/global/dynamics/surfaces.qed picks a set by its name).
			Kerb = {
				RollingResistance = float(1.2), InducedDragCoeff = float(1.0),
				PneumaticTrail = float(1.0), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 0.9, 0), XStiffness = vector3(0.9, 1.0, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(1.0, -0.02), XFriction = vector2(0.95, -0.02),
				FrictionBoost = float(0), SlideUnderSteer = float(0.05), SlideControl = float(0.9),
				UnderSteer = float(0.05), SlowDown = float(0.05), AntiSpin = float(0.9),
			},
			Gravel = {
				RollingResistance = float(3.0), InducedDragCoeff = float(1.3),
				PneumaticTrail = float(0.9), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 0.7, 0), XStiffness = vector3(0.7, 0.85, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(0.75, -0.01), XFriction = vector2(0.7, -0.01),
				FrictionBoost = float(0), SlideUnderSteer = float(0.15), SlideControl = float(0.6),
				UnderSteer = float(0.15), SlowDown = float(0.2), AntiSpin = float(0.6),
			},
			PoolBed = {
				RollingResistance = float(6.0), InducedDragCoeff = float(2.0),
				PneumaticTrail = float(0.7), PneumaticOffset = float(1.0),
				ZStiffness = vector3(0, 0.5, 0), XStiffness = vector3(0.5, 0.7, 0),
				CStiffness = vector2(50, 6.4),
				ZFriction = vector2(0.5, -0.01), XFriction = vector2(0.45, -0.01),
				FrictionBoost = float(0), SlideUnderSteer = float(0.3), SlideControl = float(0.4),
				UnderSteer = float(0.3), SlowDown = float(0.5), AntiSpin = float(0.4),
			},
		},
	},
	-- The demo tracks' settings: "Data.Track.<level>.<stage>" and its
	-- variant table, whose "Weather" list names one table per weather. A
	-- weather's Settings table is shared with the track while it is loaded
	-- (sun, ambient and specular light, bloom, post colours, horizon);
	-- DefaultEAX is the stage's reverb preset.
	Track = {
		Demo = {
			Demo1 = {
				MaxVisibility = float(600),
				MaxVisibilitySplit = float(400),
				WaterPlane = bool(false),
				A = {
					MaxVisibilityDynamic = float(250),
					Weather = tableref{"Data.Track.Demo.Demo1.A.Sunny"},
					Sunny = {
						HorizonTexture = string(""),
						FlareFile = string(""),
						Reflection = string("sunny"),
						SkyDomeFile = string("sunny_dome"),
						DefaultEAX = int(1),
						Settings = {
							SunColor = vector4(1.0, 0.95, 0.85, 1),
							AmbientColor = vector4(0.35, 0.4, 0.5, 1),
							SpecularColor = vector4(1.0, 1.0, 0.9, 1),
							SkidmarkColor = vector4(0.1, 0.1, 0.1, 0.8),
							ParticleColor = vector4(0.8, 0.78, 0.72, 1),
							-- Low in the south-east: long shadows across the straights.
							SunPosition = vector3(400, 500, -300),
							FlarePosition = vector3(400, 500, -300),
							SkyDomeOffset = float(0),
							SunIntensity = float(1.0),
							AmbientIntensity = float(1.0),
							SpecularIntensity = float(0.6),
							MaxOverBrighting = float(1.5),
							ColorBloom = bool(true),
							BloomColor = vector4(1.0, 0.95, 0.9, 1),
							BloomTolerance = float(0.7),
							BloomScale = float(1.2),
							BloomIntensity = float(0.5),
							LuminanceFilterAdd = string("demo_add", 32),
							LuminanceFilterSub = string("demo_sub", 32),
							GlobalColorAdd = vector4(0.02, 0.02, 0, 0),
							GlobalColorSub = vector4(0, 0, 0.02, 0),
							LuminanceFilterAddIntensity = float(0.2),
							LuminanceFilterSubIntensity = float(0.1),
							GlobalAddIntensity = float(1.0),
							GlobalSubIntensity = float(1.0),
							HorizonRadius = float(12500),
							HorizonHeight = float(4000),
							HorizonBase = float(-1500),
							HorizonOffset = float(0),
							Atmosphere = { AtmosphereFile = string("Default") },
						},
					},
				},
			},
		},
		Arena = {
			Arena1 = {
				MaxVisibility = float(300),
				WaterPlane = bool(true),
				A = {
					Weather = tableref{"Data.Track.Arena.Arena1.A.Dusk"},
					Dusk = {
						HorizonTexture = string(""),
						FlareFile = string(""),
						Reflection = string("dusk"),
						SkyDomeFile = string("dusk_dome"),
						DefaultEAX = int(2),
						Settings = {
							SunColor = vector4(1.0, 0.7, 0.5, 1),
							AmbientColor = vector4(0.3, 0.3, 0.45, 1),
							SpecularColor = vector4(1.0, 0.8, 0.6, 1),
							SkidmarkColor = vector4(0.15, 0.12, 0.1, 0.7),
							ParticleColor = vector4(0.7, 0.6, 0.5, 1),
							-- Low in the west.
							SunPosition = vector3(-600, 250, 100),
							FlarePosition = vector3(-600, 250, 100),
							SkyDomeOffset = float(0),
							SunIntensity = float(1.0),
							AmbientIntensity = float(0.9),
							SpecularIntensity = float(0.5),
							MaxOverBrighting = float(1.3),
							ColorBloom = bool(true),
							BloomColor = vector4(1.0, 0.8, 0.6, 1),
							BloomTolerance = float(0.6),
							BloomScale = float(1.0),
							BloomIntensity = float(0.6),
							LuminanceFilterAdd = string("demo_add", 32),
							LuminanceFilterSub = string("demo_sub", 32),
							GlobalColorAdd = vector4(0.03, 0.01, 0, 0),
							GlobalColorSub = vector4(0, 0, 0.03, 0),
							LuminanceFilterAddIntensity = float(0.25),
							LuminanceFilterSubIntensity = float(0.1),
							GlobalAddIntensity = float(1.0),
							GlobalSubIntensity = float(1.0),
							Atmosphere = { AtmosphereFile = string("Default") },
						},
					},
				},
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
  -- How far the cars of single races, instant action and split screen are
  -- upgraded when the menus leave it to the game (0 stock, 1 full).
  UpgradeLevels = {
    SingleRacePlayer = float(0.0), SingleRaceAI = float(0.25),
    InstantActionPlayer = float(0.5), InstantActionAI = float(0.5),
    SplitScreenPlayer = float(0.5), SplitScreenAI = float(0.5),
    Player = float(0.0), AI = float(0.0),
  },
  -- The rules of the modes. Races: seconds the others have to finish an
  -- online race after the first car finishes.
  Races = {
    OnlineTimeToFinish = int(60),
  },
  -- Derbies: points per damage dealt (percent of a car per point), per
  -- wreck and for the first three places; seconds without contact before a
  -- car is out; the quick simulation that decides the rest of an offline
  -- derby once every local player is out (the share of its uniform choice
  -- and the damage of one hit).
  Derbies = {
    CausedDamagePercentPerPoint = int(10),
    WreckPoints = int(10),
    BonusFirst = int(30),
    BonusSecond = int(20),
    BonusThird = int(10),
    InactivityTimer = int(40),
    FastSolveC = float(0.25),
    FastSolveMinDamage = float(0.05),
    FastSolveMaxDamage = float(0.2),
  },
  -- Hunter-prey: ms a new hunter waits before it can tag, and a new prey
  -- cannot be tagged.
  HunterPrey = {
    HunterChangeTime = int(3000),
    PreyChangeTime = int(2000),
  },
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
  -- and rates are per unit of the car's mass. Tuned so that the demo car
  -- meeting a wall at 20 m/s takes about half its damage, keeps running and
  -- throws its driver a few metres.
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
    BodyDamageRate = float(14.0),
    EngineDamageRate = float(25.0),
    TireDamageRate = float(40.0),
    TireReleaseTolerance = float(0.75),
    CarRagdollDamageScale = float(1.0),
    ObjRagdollDamageScale = float(1.0),
    EnvRagdollDamageScale = float(1.0),
    CarRagdollDurabilityDamageScale = float(0.3),
    ObjRagdollDurabilityDamageScale = float(0.3),
    EnvRagdollDurabilityDamageScale = float(0.3),
    RagdollSideLaunchTolerance = float(3.0),
    RagdollFrontalLaunchTolerance = float(8.0),
    RagdollEjectVel = float(0.3),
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
    BodyDamageRate = float(15.0),
    EngineDamageRate = float(20.0),
    TireDamageRate = float(30.0),
    TireReleaseTolerance = float(0.5),
    CarRagdollDamageScale = float(1.0),
    ObjRagdollDamageScale = float(1.0),
    EnvRagdollDamageScale = float(1.0),
    CarRagdollDurabilityDamageScale = float(0.3),
    ObjRagdollDurabilityDamageScale = float(0.3),
    EnvRagdollDurabilityDamageScale = float(0.3),
    RagdollSideLaunchTolerance = float(6.0),
    RagdollFrontalLaunchTolerance = float(9.0),
    RagdollEjectVel = float(0.3),
    SmokeMinDamage = float(0.5),
    SmokeAmountRange = vector2(0.1, 1.0),
    SmokeWreckedAmount = float(1.0),
  },
}
