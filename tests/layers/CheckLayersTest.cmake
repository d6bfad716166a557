# cmake -DSOURCE_DIR=<project> -P CheckLayersTest.cmake
# The layer check run on a small tree whose layers are broken on purpose
# (fixture/): it must fail and name each broken rule at its file and line
# (a reader that sizes a whole-file read by hand, a message id declared
# twice, an id under two names or posted by its number, and an include in a folder's sub-folder among them), and nothing
# else (the program's main.cpp, a folder's own headers, headers of a folder
# below, external headers, a window's GetSize in src/ui/).
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/fixture -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with broken layers:\n${output}")
endif()

set(order "(core, platform, app, ui, game)")
set(expected
  "src/stray/: not added by src/CMakeLists.txt"
  "src/app/CMakeLists.txt:3: app names velvane_game, but game comes after app in the layer order ${order}"
  "src/core/Clock.h:3: includes platform/Window.h, but platform comes after core in the layer order ${order}: a later layer is called only through an interface declared in src/core/"
  "src/app/Shell.cpp:3: includes GL/gl.h: only src/platform/"
  "src/app/Shell.cpp:4: includes netinet/in.h: only src/platform/"
  "src/app/Shell.cpp:8: includes game/Flow.h, but game comes after app"
  "src/app/Shell.cpp:10: includes libavcodec/avcodec.h: only src/platform/"
  "src/game/Flow.h:3: includes platform/Window.h, but src/game/CMakeLists.txt does not name velvane_platform"
  "src/app/Loader.cpp:4: asks a file for its size: read whole files through ReadWholeFile"
  "src/game/Flow.h:6: declares the message id kGo = 2013 again (src/core/MessageIds.h:4: 2012): include the table"
  "src/ui/widgets/Button.h:4: includes game/Flow.h, but game comes after ui"
  "src/core/MessageIds.h:8: gives kHalt the id 2014, which src/core/MessageIds.h:7 gives kStop: one name for each id"
  "src/game/Flow.h:8: declares the message id 2014 again as kStopMessage"
  "src/game/Flow.h:9: posts the message 2012 by its number: name it kGo (src/core/MessageIds.h:4)"
  "14 layer rule(s) broken")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the layer check did not report\n  ${line}\nIt said:\n${output}")
  endif()
endforeach()
message(STATUS "The layer check reports every broken rule of the fixture")
