# The demo car's engine: six loops recorded on and off load at 2,000,
# 4,000 and 6,500 RPM and an idle loop at 900, each a stack of harmonics on
# the firing frequency of a four-cylinder engine (RPM / 60 x 2). Three
# seconds hold whole periods of every fundamental, so the loops join
# cleanly. On load has more upper harmonics than off load. Then the
# computer cars' pair (on load at 3,000, off load at 2,000), the gear-shift
# clunk, the nitro shot and hiss, two backfire pops and two rattle clicks.
# The names are those of the engine table Velvane2.EngineSounds.Demo.
Sounds = {
  { File = "engine_idle.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 30,
    Harmonics = {1, 0.5, 0.3, 0.15}, Amplitude = 0.5 },
  { File = "engine_onlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 66.6666667,
    Harmonics = {1, 0.6, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1}, Amplitude = 0.4 },
  { File = "engine_onmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 133.333333,
    Harmonics = {1, 0.6, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1}, Amplitude = 0.4 },
  { File = "engine_onhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 216.666667,
    Harmonics = {1, 0.6, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1}, Amplitude = 0.4 },
  { File = "engine_offlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 66.6666667,
    Harmonics = {1, 0.35, 0.15, 0.07}, Amplitude = 0.45 },
  { File = "engine_offmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 133.333333,
    Harmonics = {1, 0.35, 0.15, 0.07}, Amplitude = 0.45 },
  { File = "engine_offhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 216.666667,
    Harmonics = {1, 0.35, 0.15, 0.07}, Amplitude = 0.45 },
  { File = "engine_ai_on.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 100,
    Harmonics = {1, 0.5, 0.35, 0.2, 0.1}, Amplitude = 0.4 },
  { File = "engine_ai_off.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 66.6666667,
    Harmonics = {1, 0.3, 0.1}, Amplitude = 0.45 },
  # A dull knock as the gears engage.
  { File = "gear_shift.wav", Kind = 2, Type = "burst", Seconds = 0.15, Attack = 0.002, Decay = 0.03,
    Cutoff = 900, Seed = 31, Amplitude = 0.6 },
  # The nitro's opening shot and the hiss while it flows.
  { File = "nitro_shot.wav", Kind = 0, Type = "burst", Seconds = 0.4, Attack = 0.005, Decay = 0.12,
    Cutoff = 5000, Seed = 32, Amplitude = 0.6 },
  { File = "nitro_hiss.wav", Kind = 1, Type = "noise", Seconds = 1, Cutoff = 7000, Seed = 33, Amplitude = 0.35 },
  # Two backfire pops, then two rattle clicks.
  { File = "backfire1.wav", Kind = 2, Type = "burst", Seconds = 0.2, Attack = 0.001, Decay = 0.04,
    Cutoff = 1500, Seed = 34, Amplitude = 0.8 },
  { File = "backfire2.wav", Kind = 2, Type = "burst", Seconds = 0.25, Attack = 0.001, Decay = 0.06,
    Cutoff = 1100, Seed = 35, Amplitude = 0.8 },
  { File = "rattle1.wav", Kind = 2, Type = "burst", Seconds = 0.05, Attack = 0.0005, Decay = 0.008,
    Cutoff = 4000, Seed = 36, Amplitude = 0.5 },
  { File = "rattle2.wav", Kind = 2, Type = "burst", Seconds = 0.06, Attack = 0.0005, Decay = 0.01,
    Cutoff = 3000, Seed = 37, Amplitude = 0.5 },
}
