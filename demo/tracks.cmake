# The demo tracks: each stage folder is generated from its description in
# tracks/ into the demo archive.
# Every stunt kind has a stage of its own on its arena (the arena's first
# stage, stunt1 or stunt2, holds the target points the game reads).
set(demo_tracks "demo1|data/tracks/demo/demo1/a" "hills1|data/tracks/hills/hills1/a" "arena1|data/tracks/arena/arena1/a"
                "stunt1|data/tracks/stunt/stunt1/a" "stunt2|data/tracks/stunt/stunt2/a")
# The garage's backdrop stage.
list(APPEND demo_tracks "menu|data/tracks/forest/forest1/a")
# The short sprint loop, beside the demo loop in its level folder.
list(APPEND demo_tracks "sprint1|data/tracks/demo/sprint1/a")
foreach(kind curling bullseye stoneskipping ringoffire darts breakdown royalflush skijump fieldgoal
             basketball baseball soccer)
  list(APPEND demo_tracks "stunt_${kind}|data/tracks/stunt/${kind}/a")
endforeach()
foreach(entry ${demo_tracks})
  string(REPLACE "|" ";" track ${entry})
  list(GET track 0 name)
  list(GET track 1 stage)
  set(dir ${VELVANE_DEMO_STAGE}/${stage})
  set(outputs ${dir}/geometry/track_cdb2.gen ${dir}/data/resetmap.4b ${dir}/data/resetmap.hgt ${dir}/data/resetmap.qed
              ${dir}/data/startpoints.qed ${dir}/data/splitpoints.qed ${dir}/data/splines.ai
              ${dir}/data/effectmap.4b ${dir}/lighting/sh_w1.ini ${dir}/lighting/shadowmap_w1.dat
              ${dir}/data/trackai.bin ${dir}/geometry/track_bvh.gen ${dir}/geometry/track_geom.w32
              ${dir}/lighting/vertexcolors_w1.w32 ${dir}/lighting/lightmap1_w1.tga ${dir}/textures/demo_road.tga
              ${dir}/textures/demo_kerb.tga ${dir}/textures/demo_grass.tga ${dir}/textures/demo_wall.tga
              ${dir}/textures/demo_dirt.tga ${dir}/textures/demo_poolbed.tga ${dir}/textures/demo_tree.tga
              ${dir}/geometry/plant_vdb.gen ${dir}/geometry/plant_geom.w32 ${dir}/lighting/plantcolors_w1.w32
              ${dir}/textures/plants.tga)
  # Only the loops have a visible set; the arenas see everything.
  if(name MATCHES "^(demo1|hills1|sprint1)$")
    list(APPEND outputs ${dir}/geometry/track_spvs.gen)
  endif()
  # The stunt arenas name their targets' points; each is the derby arena with the stunt base over it.
  set(base "")
  if(name MATCHES "^stunt")
    list(APPEND outputs ${dir}/data/dummies.qed)
    set(base --base ${CMAKE_CURRENT_SOURCE_DIR}/tracks/arena1.lua --base ${CMAKE_CURRENT_SOURCE_DIR}/tracks/stunt_base.lua)
  endif()
  # The HUD's map picture: "map_" + stage + variant, from the track seen from above.
  string(REPLACE "/" ";" parts ${stage})
  list(GET parts 3 stage_name)
  list(GET parts 4 variant_name)
  set(map ${VELVANE_DEMO_STAGE}/data/global/map/map_${stage_name}${variant_name}.tga)
  list(APPEND outputs ${map})
  if(name STREQUAL "menu")
    set(base --base ${CMAKE_CURRENT_SOURCE_DIR}/tracks/arena1.lua)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND velvane-data track ${CMAKE_CURRENT_SOURCE_DIR}/tracks/${name}.lua ${dir} ${base} --map ${map}
    DEPENDS velvane-data ${CMAKE_CURRENT_SOURCE_DIR}/tracks/${name}.lua ${CMAKE_CURRENT_SOURCE_DIR}/tracks/arena1.lua
            ${CMAKE_CURRENT_SOURCE_DIR}/tracks/stunt_base.lua
            ${PROJECT_BINARY_DIR}/demo-archive.stamp
    COMMENT "Demo track ${stage}")
  list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})
endforeach()

# The images every track uses: the colour filters, the HUD's message box and map mask and icons, and the skid mark and
# wire textures of each graphics set (demo/CMakeLists.txt draws the particle
# atlas).
set(gfx_sets data/tracks/demo/ data/tracks/hills/ data/tracks/arena/ data/tracks/stunt/)
list(APPEND gfx_sets data/tracks/forest/)
set(outputs ${VELVANE_DEMO_STAGE}/data/global/filters/demo_add.tga ${VELVANE_DEMO_STAGE}/data/global/filters/demo_sub.tga
  ${VELVANE_DEMO_STAGE}/data/global/overlay/message_boxmaps.tga ${VELVANE_DEMO_STAGE}/data/global/map/mapmask.tga
  ${VELVANE_DEMO_STAGE}/data/global/map/mapicons.tga)
foreach(set ${gfx_sets})
  list(APPEND outputs ${VELVANE_DEMO_STAGE}/${set}textures/skidmark1.tga ${VELVANE_DEMO_STAGE}/${set}textures/powerline_alpha.tga)
endforeach()
add_custom_command(OUTPUT ${outputs}
  COMMAND velvane-data track-images ${VELVANE_DEMO_STAGE} ${gfx_sets}
  DEPENDS velvane-data ${PROJECT_BINARY_DIR}/demo-archive.stamp
  COMMENT "Demo track images")
list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})

# The weathers' skies: sky-box and cube faces, the horizon's hills, the
# water's normals and the sun flare's pictures.
set(outputs "")
foreach(look "sunny_dome;sunny" "dusk_dome;dusk")
  list(GET look 0 box)
  list(GET look 1 cube)
  foreach(face r l u f b)
    list(APPEND outputs ${VELVANE_DEMO_STAGE}/data/global/skybox/${box}_${face}.tga)
  endforeach()
  foreach(face rt lf up dn ft bk)
    list(APPEND outputs ${VELVANE_DEMO_STAGE}/data/tracks/shared/cubemaps/${cube}_${face}.tga)
  endforeach()
endforeach()
list(APPEND outputs ${VELVANE_DEMO_STAGE}/data/global/skybox/hills_horizon.tga
  ${VELVANE_DEMO_STAGE}/data/global/water/water_normal.tga ${VELVANE_DEMO_STAGE}/data/global/flares/sun_glow.tga
  ${VELVANE_DEMO_STAGE}/data/global/flares/sun_flare.tga ${VELVANE_DEMO_STAGE}/data/global/flares/track_flares.tga)
add_custom_command(OUTPUT ${outputs}
  COMMAND velvane-data sky ${VELVANE_DEMO_STAGE}
  DEPENDS velvane-data ${PROJECT_BINARY_DIR}/demo-archive.stamp
  COMMENT "Demo skies")
list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})
