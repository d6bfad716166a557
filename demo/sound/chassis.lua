# The tyres on the grounds and the body around them (data/sound/chassis/):
# a roll and a slide loop per sound surface (filtered noise, the slide
# brighter), the body's resonance hum on land and in the water, the splash
# of going in, the clicks of crossing from one ground to another and the
# rattles of rough ground.
Sounds = {
  { File = "roll_asphalt.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 700, Seed = 101, Amplitude = 0.4 },
  { File = "slide_asphalt.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 5000, Seed = 102, Amplitude = 0.45 },
  { File = "roll_kerb.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 1100, Seed = 103, Amplitude = 0.45 },
  { File = "slide_kerb.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 5500, Seed = 104, Amplitude = 0.45 },
  { File = "roll_grass.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 450, Seed = 105, Amplitude = 0.35 },
  { File = "slide_grass.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 2500, Seed = 106, Amplitude = 0.4 },
  { File = "roll_gravel.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 1600, Seed = 107, Amplitude = 0.45 },
  { File = "slide_gravel.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 6500, Seed = 108, Amplitude = 0.5 },
  { File = "roll_pool.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 350, Seed = 109, Amplitude = 0.35 },
  { File = "slide_pool.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 1800, Seed = 110, Amplitude = 0.4 },
  { File = "resonance.wav", Kind = 3, Type = "harmonics", Seconds = 1, Frequency = 40,
    Harmonics = {1.0, 0.5, 0.25, 0.1}, Amplitude = 0.5 },
  { File = "resonance_water.wav", Kind = 3, Type = "noise", Seconds = 1, Cutoff = 300, Seed = 111, Amplitude = 0.5 },
  { File = "water_entry.wav", Kind = 2, Type = "burst", Seconds = 0.8, Attack = 0.005, Decay = 0.25,
    Cutoff = 2000, Seed = 112, Amplitude = 0.8 },
  { File = "impulse_soft.wav", Kind = 2, Type = "burst", Seconds = 0.08, Attack = 0.001, Decay = 0.02,
    Cutoff = 900, Seed = 113, Amplitude = 0.6 },
  { File = "impulse_hard.wav", Kind = 2, Type = "burst", Seconds = 0.06, Attack = 0.0005, Decay = 0.012,
    Cutoff = 4000, Seed = 114, Amplitude = 0.7 },
  { File = "rattle_1.wav", Kind = 2, Type = "burst", Seconds = 0.05, Attack = 0.0005, Decay = 0.01,
    Cutoff = 6000, Seed = 115, Amplitude = 0.5 },
  { File = "rattle_2.wav", Kind = 2, Type = "burst", Seconds = 0.07, Attack = 0.0005, Decay = 0.015,
    Cutoff = 3500, Seed = 116, Amplitude = 0.5 },
}
