# The other demo cars' engines, as engine.lua's: a big V8 (the pickup, the
# muscle car and the van) that burbles on half its firing frequency
# (RPM / 60 x 2) with a strong second harmonic, recorded at 800 (idle),
# 2,000, 3,500 and 5,500 RPM; and a small buzzing three-cylinder (the
# hatchback and the buggy) on RPM / 60 x 1.5 with strong odd harmonics, at
# 1,000 (idle), 3,000, 5,000 and 7,600 RPM. Three seconds hold whole
# periods of every fundamental. The names are those of the engine tables
# Velvane2.EngineSounds.Pickup, Muscle, Van, Hatch and Buggy.
Sounds = {
  { File = "engine_v8_idle.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 26.6666667,
    Harmonics = {0.6, 1, 0.5, 0.7, 0.3, 0.25}, Amplitude = 0.5 },
  { File = "engine_v8_onlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 66.6666667,
    Harmonics = {0.6, 1, 0.5, 0.7, 0.35, 0.3, 0.2, 0.15}, Amplitude = 0.4 },
  { File = "engine_v8_onmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 116.666667,
    Harmonics = {0.6, 1, 0.5, 0.7, 0.35, 0.3, 0.2, 0.15}, Amplitude = 0.4 },
  { File = "engine_v8_onhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 183.333333,
    Harmonics = {0.6, 1, 0.5, 0.7, 0.35, 0.3, 0.2, 0.15}, Amplitude = 0.4 },
  { File = "engine_v8_offlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 66.6666667,
    Harmonics = {0.7, 1, 0.25, 0.2}, Amplitude = 0.45 },
  { File = "engine_v8_offmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 116.666667,
    Harmonics = {0.7, 1, 0.25, 0.2}, Amplitude = 0.45 },
  { File = "engine_v8_offhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 183.333333,
    Harmonics = {0.7, 1, 0.25, 0.2}, Amplitude = 0.45 },
  { File = "engine_small_idle.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 25,
    Harmonics = {1, 0.2, 0.7, 0.1, 0.4}, Amplitude = 0.45 },
  { File = "engine_small_onlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 75,
    Harmonics = {1, 0.2, 0.8, 0.15, 0.6, 0.1, 0.4, 0.1}, Amplitude = 0.38 },
  { File = "engine_small_onmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 125,
    Harmonics = {1, 0.2, 0.8, 0.15, 0.6, 0.1, 0.4, 0.1}, Amplitude = 0.38 },
  { File = "engine_small_onhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 190,
    Harmonics = {1, 0.2, 0.8, 0.15, 0.6, 0.1, 0.4, 0.1}, Amplitude = 0.38 },
  { File = "engine_small_offlow.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 75,
    Harmonics = {1, 0.1, 0.4, 0.05}, Amplitude = 0.42 },
  { File = "engine_small_offmid.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 125,
    Harmonics = {1, 0.1, 0.4, 0.05}, Amplitude = 0.42 },
  { File = "engine_small_offhigh.wav", Kind = 3, Type = "harmonics", Seconds = 3, Frequency = 190,
    Harmonics = {1, 0.1, 0.4, 0.05}, Amplitude = 0.42 },
}
