# The demo sounds, synthesised by velvane-data from the recipe files in
# sound/ into the archive's data/sound/ (included from CMakeLists.txt). A
# recipe file lists the files it writes, into the folder of data/sound/
# named after them ("." for data/sound/ itself); add a new one here.
foreach(recipe "menu;.;menu_move menu_select menu_back menu_error menu_card menu_tutorial"
               "engine;.;engine_idle engine_onlow engine_onmid engine_onhigh engine_offlow engine_offmid engine_offhigh engine_ai_on engine_ai_off gear_shift nitro_shot nitro_hiss backfire1 backfire2 rattle1 rattle2"
               "engines;.;engine_v8_idle engine_v8_onlow engine_v8_onmid engine_v8_onhigh engine_v8_offlow engine_v8_offmid engine_v8_offhigh engine_small_idle engine_small_onlow engine_small_onmid engine_small_onhigh engine_small_offlow engine_small_offmid engine_small_offhigh"
               "collisions;.;hit_light hit_medium hit_heavy scrape voice_oof glass_small glass_big explosion splash scream_male scream_female swoosh_hoop steam"
               "impact;impact;impact_basstrack_low impact_basstrack_med impact_basstrack_high impact_particle_1 impact_particle_3 impact_particle_4 impact_particle_7 impact_particle_13 scrape_3 reverb_wind_1 reverb_wind_2 reverb_wind_3 reverb_wind_4"
               "chassis;chassis;roll_asphalt slide_asphalt roll_kerb slide_kerb roll_grass slide_grass roll_gravel slide_gravel roll_pool slide_pool resonance resonance_water water_entry impulse_soft impulse_hard rattle_1 rattle_2"
               "voices;voices;uh_male_9 uh_female_11"
               "arena;arena;audience_6 audience_cheer_6 audience_boo_6 spacewind tannoy_1 tannoy_2 tannoy_3 tannoy_excite_1 tannoy_excite_2 tannoy_4 tannoy_excite_3 tannoy_disappointment_3 tannoy_homerun nitrogain")
  list(GET recipe 0 name)
  list(GET recipe 1 folder)
  list(GET recipe 2 sounds)
  separate_arguments(sounds)
  set(dir ${VELVANE_DEMO_STAGE}/data/sound)
  if(NOT folder STREQUAL ".")
    set(dir ${dir}/${folder})
  endif()
  set(outputs "")
  foreach(sound ${sounds})
    list(APPEND outputs ${dir}/${sound}.wav)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND velvane-data sound ${CMAKE_CURRENT_SOURCE_DIR}/sound/${name}.lua ${dir}
    DEPENDS velvane-data ${CMAKE_CURRENT_SOURCE_DIR}/sound/${name}.lua ${PROJECT_BINARY_DIR}/demo-archive.stamp
    COMMENT "Demo sounds of sound/${name}.lua")
  list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})
endforeach()

# The demo music: two short songs a playlist, synthesised by velvane-data
# into the archive's data/music/ (name, seconds, beats a minute, seed). The
# playlists in archive/data/music/ name them.
foreach(song "title1;7;100;11" "title2;6.5;112;12" "ingame1;7;128;21" "ingame2;8;140;22"
             "stunt1;8;120;31" "stunt2;7.5;132;32")
  list(GET song 0 name)
  list(GET song 1 seconds)
  list(GET song 2 bpm)
  list(GET song 3 seed)
  velvane_demo_generate(music data/music/${name}.ogg "Demo music" --seconds ${seconds} --bpm ${bpm} --seed ${seed})
endforeach()
