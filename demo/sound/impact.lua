# The three bass thumps under heavier car impacts (data/sound/impact/).
Sounds = {
  { File = "impact_basstrack_low.wav", Kind = 2, Type = "burst", Seconds = 0.3, Attack = 0.002, Decay = 0.06,
    Cutoff = 180, Seed = 51, Amplitude = 0.8 },
  { File = "impact_basstrack_med.wav", Kind = 2, Type = "burst", Seconds = 0.4, Attack = 0.002, Decay = 0.09,
    Cutoff = 260, Seed = 52, Amplitude = 0.85 },
  { File = "impact_basstrack_high.wav", Kind = 2, Type = "burst", Seconds = 0.5, Attack = 0.002, Decay = 0.12,
    Cutoff = 380, Seed = 53, Amplitude = 0.9 },
}
