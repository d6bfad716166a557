# The driver's grunts when a hit shakes him (data/sound/voices/).
Sounds = {
  { File = "uh_male_9.wav", Kind = 2, Type = "sweep", Seconds = 0.2, From = 190, To = 140, Amplitude = 0.5 },
  { File = "uh_female_11.wav", Kind = 2, Type = "sweep", Seconds = 0.2, From = 380, To = 290, Amplitude = 0.5 },
}
