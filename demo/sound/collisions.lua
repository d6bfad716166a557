# The collision and event sounds that demo/archive/data/sound/collision_sounds.qed
# names: impacts as noise bursts of three weights, glass, an explosion and a
# splash, grunts and screams as short voiced sweeps, a stunt swoosh and the
# hiss of a burning driver cooled in the water.
# tools/demodata/DemoSounds.h explains the fields.
Sounds = {
  { File = "hit_light.wav", Kind = 2, Type = "burst", Seconds = 0.12, Attack = 0.001, Decay = 0.02,
    Cutoff = 3500, Seed = 41, Amplitude = 0.5 },
  { File = "hit_medium.wav", Kind = 2, Type = "burst", Seconds = 0.25, Attack = 0.001, Decay = 0.05,
    Cutoff = 2000, Seed = 42, Amplitude = 0.7 },
  { File = "hit_heavy.wav", Kind = 2, Type = "burst", Seconds = 0.5, Attack = 0.002, Decay = 0.11,
    Cutoff = 1100, Seed = 43, Amplitude = 0.9 },
  { File = "scrape.wav", Kind = 2, Type = "burst", Seconds = 0.3, Attack = 0.02, Decay = 0.08,
    Cutoff = 6000, Seed = 44, Amplitude = 0.4 },
  { File = "voice_oof.wav", Kind = 2, Type = "sweep", Seconds = 0.25, From = 260, To = 170, Amplitude = 0.5 },
  { File = "glass_small.wav", Kind = 2, Type = "burst", Seconds = 0.3, Attack = 0.001, Decay = 0.06,
    Cutoff = 9000, Seed = 45, Amplitude = 0.5 },
  { File = "glass_big.wav", Kind = 2, Type = "burst", Seconds = 0.6, Attack = 0.001, Decay = 0.15,
    Cutoff = 9000, Seed = 46, Amplitude = 0.8 },
  { File = "explosion.wav", Kind = 2, Type = "burst", Seconds = 1.5, Attack = 0.004, Decay = 0.4,
    Cutoff = 600, Seed = 47, Amplitude = 0.95 },
  { File = "splash.wav", Kind = 2, Type = "burst", Seconds = 0.7, Attack = 0.03, Decay = 0.2,
    Cutoff = 2500, Seed = 48, Amplitude = 0.6 },
  { File = "scream_male.wav", Kind = 2, Type = "sweep", Seconds = 0.9, From = 420, To = 220, Amplitude = 0.6 },
  { File = "scream_female.wav", Kind = 2, Type = "sweep", Seconds = 0.9, From = 900, To = 500, Amplitude = 0.6 },
  { File = "swoosh_hoop.wav", Kind = 4, Type = "sweep", Seconds = 0.4, From = 300, To = 1500, Amplitude = 0.5 },
  { File = "steam.wav", Kind = 2, Type = "burst", Seconds = 1.6, Attack = 0.05, Decay = 0.6,
    Cutoff = 8000, Seed = 49, Amplitude = 0.5 },
}
