# The stunt arena (data/sound/arena/): the crowd's murmur, cheer and boo
# and the wind high above as stereo noise loops, the announcer's calls as
# note sequences, and the nitro-gain loop.
Sounds = {
  { File = "audience_6.wav", Kind = 5, Type = "noise", Seconds = 2, Cutoff = 900, Seed = 61, Amplitude = 0.35 },
  { File = "audience_cheer_6.wav", Kind = 5, Type = "noise", Seconds = 2, Cutoff = 3000, Seed = 62,
    Amplitude = 0.5 },
  { File = "audience_boo_6.wav", Kind = 5, Type = "noise", Seconds = 2, Cutoff = 400, Seed = 63, Amplitude = 0.5 },
  { File = "spacewind.wav", Kind = 5, Type = "noise", Seconds = 3, Cutoff = 250, Seed = 64, Amplitude = 0.4 },
  { File = "tannoy_1.wav", Kind = 4, Type = "notes", Notes = { {392, 0.2}, {523, 0.3} }, Amplitude = 0.45 },
  { File = "tannoy_2.wav", Kind = 4, Type = "notes", Notes = { {440, 0.2}, {392, 0.3} }, Amplitude = 0.45 },
  { File = "tannoy_3.wav", Kind = 4, Type = "notes", Notes = { {349, 0.25}, {440, 0.25} }, Amplitude = 0.45 },
  { File = "tannoy_excite_1.wav", Kind = 4, Type = "notes", Notes = { {523, 0.12}, {659, 0.12}, {784, 0.3} },
    Amplitude = 0.5 },
  { File = "tannoy_excite_2.wav", Kind = 4, Type = "notes", Notes = { {587, 0.12}, {740, 0.12}, {880, 0.3} },
    Amplitude = 0.5 },
  { File = "tannoy_4.wav", Kind = 4, Type = "notes", Notes = { {659, 0.15}, {784, 0.15}, {1047, 0.3} },
    Amplitude = 0.5 },
  { File = "tannoy_excite_3.wav", Kind = 4, Type = "notes", Notes = { {784, 0.1}, {988, 0.1}, {1175, 0.4} },
    Amplitude = 0.55 },
  { File = "tannoy_disappointment_3.wav", Kind = 4, Type = "notes", Notes = { {440, 0.3}, {330, 0.5} },
    Amplitude = 0.45 },
  { File = "tannoy_homerun.wav", Kind = 4, Type = "notes", Notes = { {523, 0.1}, {659, 0.1}, {784, 0.1}, {1047, 0.5} },
    Amplitude = 0.55 },
  { File = "nitrogain.wav", Kind = 5, Type = "noise", Seconds = 1, Cutoff = 5000, Seed = 65, Amplitude = 0.4 },
}
