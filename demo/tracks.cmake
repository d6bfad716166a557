# The demo tracks: each stage folder is generated from its description in
# tracks/ into the demo archive.
foreach(track "demo1;data/tracks/demo/demo1/a" "arena1;data/tracks/arena/arena1/a")
  list(GET track 0 name)
  list(GET track 1 stage)
  set(dir ${VELVANE_DEMO_STAGE}/${stage})
  set(outputs ${dir}/geometry/track_cdb2.gen ${dir}/data/resetmap.4b ${dir}/data/resetmap.qed
              ${dir}/data/startpoints.qed ${dir}/data/splitpoints.qed ${dir}/data/splines.ai)
  add_custom_command(OUTPUT ${outputs}
    COMMAND velvane-data track ${CMAKE_CURRENT_SOURCE_DIR}/tracks/${name}.lua ${dir}
    DEPENDS velvane-data ${CMAKE_CURRENT_SOURCE_DIR}/tracks/${name}.lua ${PROJECT_BINARY_DIR}/demo-archive.stamp
    COMMENT "Demo track ${stage}")
  list(APPEND VELVANE_DEMO_ARCHIVE_INPUTS ${outputs})
endforeach()
