# The demo sounds, synthesised by velvane-data from the recipe files in
# sound/ into the archive's data/sound/ (included from CMakeLists.txt). A
# recipe file lists the files it writes; add a new one with its files here.
foreach(recipe "menu;menu_move menu_select menu_back menu_error menu_card menu_tutorial")
  list(GET recipe 0 name)
  list(GET recipe 1 sounds)
  separate_arguments(sounds)
  set(outputs "")
  foreach(sound ${sounds})
    list(APPEND outputs ${VELVANE_DEMO_STAGE}/data/sound/${sound}.wav)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND velvane-data sound ${CMAKE_CURRENT_SOURCE_DIR}/sound/${name}.lua ${VELVANE_DEMO_STAGE}/data/sound
    DEPENDS velvane-data ${CMAKE_CURRENT_SOURCE_DIR}/sound/${name}.lua ${PROJECT_BINARY_DIR}/demo-archive.stamp
    COMMENT "Demo sounds of sound/${name}.lua")
  list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})
endforeach()
