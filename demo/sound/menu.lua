# The menu sounds: short clicks and blips, all 2-D one-shots (kind 0). The
# names are those of MenuSfx in demo/archive/data/sound/sounds.qed.
# tools/demodata/DemoSounds.h explains the fields.
Sounds = {
  # A light tick as the highlight moves.
  { File = "menu_move.wav", Kind = 0, Type = "burst", Seconds = 0.04, Attack = 0.001, Decay = 0.008,
    Cutoff = 6000, Seed = 11, Amplitude = 0.35 },
  # Two rising notes for a choice made.
  { File = "menu_select.wav", Kind = 0, Type = "notes", Notes = { {880, 0.05}, {1320, 0.09} }, Amplitude = 0.45 },
  # A short falling glide for going back.
  { File = "menu_back.wav", Kind = 0, Type = "sweep", Seconds = 0.12, From = 1100, To = 550, Amplitude = 0.4 },
  # A low buzz of odd harmonics for a refused choice.
  { File = "menu_error.wav", Kind = 0, Type = "harmonics", Seconds = 0.25, Frequency = 140,
    Harmonics = {1, 0, 0.33, 0, 0.2, 0, 0.14}, VibratoHz = 12, VibratoDepth = 0.03, Amplitude = 0.45 },
  # A soft flick of a card being dealt.
  { File = "menu_card.wav", Kind = 0, Type = "burst", Seconds = 0.09, Attack = 0.004, Decay = 0.025,
    Cutoff = 2500, Seed = 23, Amplitude = 0.4 },
  # Three notes up for the tutorial screen.
  { File = "menu_tutorial.wav", Kind = 0, Type = "notes", Notes = { {660, 0.07}, {880, 0.07}, {1100, 0.12} },
    Amplitude = 0.4 },
}
