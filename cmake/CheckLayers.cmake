# cmake -DSOURCE_DIR=<project> -P CheckLayers.cmake
# Checks that the libraries of src/ keep their layers (docs/ARCHITECTURE.md,
# "Layers"):
#  - the layer order is the order in which src/CMakeLists.txt adds the
#    folders, and every folder of src/ is in it;
#  - a folder's CMakeLists.txt names only folders below it (velvane_<folder>,
#    in DEPS, PRIVATE_DEPS or anywhere else in the file);
#  - every #include "<folder>/..." in a folder's files names the folder itself
#    or one it stands on, directly or through those it names;
#  - only src/platform/ includes SDL, OpenGL, OpenAL and socket headers;
#  - whole files are read through ReadWholeFile (core/File.h): outside the
#    file layer itself, only the readers listed below ask a file for its
#    size, each to compare it with the size its format allows before it
#    reads a byte (in src/ui/, GetSize() is a window's size);
#  - each message id is declared once, in its table (core/MessageIds.h,
#    car/CarMessages.h, game/GameMessages.h): a name the tables declare is
#    declared nowhere else, no name is given two values, no id two names,
#    no constant elsewhere takes a table's id, and no message is posted,
#    sent or given its id as a bare number.
# The program's main.cpp, directly in src/, sees every folder and is not
# checked. Each broken rule is reported as file:line and the run fails.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers.cmake: give -DSOURCE_DIR=<project folder>")
endif()
set(src "${SOURCE_DIR}/src")
set(problems "")

# The system headers that belong behind the platform layer.
set(platformHeaders
  "^SDL2?[/_.]"                            # SDL
  "^(GL|GLES[0-9]*|EGL|KHR)/"              # OpenGL
  "^(AL/|al\\.h$|alc\\.h$|efx)"            # OpenAL
  "^(sys/socket|sys/select|sys/poll|poll|netdb|ifaddrs|sys/un|net/if)\\.h$"
  "^(netinet|arpa)/"                       # sockets
  "^(libav[a-z]*|libsw[a-z]*)/")           # FFmpeg

# The file's line number of the first line that holds `text` (outside
# comments, for a CMake file).
function(line_of file text out)
  file(READ "${file}" content)
  if(file MATCHES "CMakeLists.txt$")
    string(REGEX REPLACE "#[^\n]*" "" content "${content}")
  endif()
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# The layer order.
file(READ "${src}/CMakeLists.txt" top)
string(REGEX REPLACE "#[^\n]*" "" top "${top}")
string(REGEX MATCHALL "add_subdirectory\\([ \t]*[A-Za-z0-9_]+" adds "${top}")
set(order "")
foreach(add IN LISTS adds)
  string(REGEX REPLACE "add_subdirectory\\([ \t]*" "" folder "${add}")
  list(APPEND order ${folder})
endforeach()
string(REPLACE ";" ", " orderText "${order}")

file(GLOB entries RELATIVE "${src}" "${src}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${src}/${entry}" AND NOT entry IN_LIST order)
    list(APPEND problems "src/${entry}/: not added by src/CMakeLists.txt, so it has no place in the layer order (${orderText})")
  endif()
endforeach()

# The folders each folder names in its CMakeLists.txt, and their places.
set(index 0)
foreach(folder IN LISTS order)
  set(place_${folder} ${index})
  math(EXPR index "${index} + 1")
endforeach()
foreach(folder IN LISTS order)
  set(deps_${folder} "")
  set(listFile "${src}/${folder}/CMakeLists.txt")
  if(NOT EXISTS "${listFile}")
    list(APPEND problems "src/${folder}/CMakeLists.txt: missing, but src/CMakeLists.txt adds the folder")
    continue()
  endif()
  file(READ "${listFile}" content)
  string(REGEX REPLACE "#[^\n]*" "" content "${content}")
  string(REGEX MATCHALL "velvane_[A-Za-z0-9_]+" names "${content}")
  list(REMOVE_DUPLICATES names)
  foreach(name IN LISTS names)
    string(REGEX REPLACE "^velvane_" "" dep "${name}")
    if(dep STREQUAL folder OR NOT DEFINED place_${dep})
      continue()  # itself, the CMake helpers, or a library outside src/
    endif()
    if(place_${dep} GREATER place_${folder})
      line_of("${listFile}" "${name}" line)
      list(APPEND problems "src/${folder}/CMakeLists.txt:${line}: ${folder} names ${name}, but ${dep} comes after ${folder} in the layer order (${orderText}): a later layer is called only through an interface declared in src/${folder}/")
    else()
      list(APPEND deps_${folder} ${dep})
    endif()
  endforeach()
endforeach()

# Everything each folder stands on. The order is followed from the bottom,
# so the folders below are complete when a folder is reached.
foreach(folder IN LISTS order)
  set(below_${folder} ${deps_${folder}})
  foreach(dep IN LISTS deps_${folder})
    list(APPEND below_${folder} ${below_${dep}})
  endforeach()
  list(REMOVE_DUPLICATES below_${folder})
endforeach()

# The includes of every file of every folder.
foreach(folder IN LISTS order)
  file(GLOB_RECURSE files "${src}/${folder}/*.h" "${src}/${folder}/*.hpp" "${src}/${folder}/*.cpp"
       "${src}/${folder}/*.c" "${src}/${folder}/*.inl")
  list(SORT files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${include}")
      if(NOT folder STREQUAL "platform")
        foreach(pattern IN LISTS platformHeaders)
          if(header MATCHES "${pattern}")
            line_of("${file}" "${include}" line)
            list(APPEND problems "${shown}:${line}: includes ${header}: only src/platform/ includes SDL, OpenGL, OpenAL and socket headers")
            break()
          endif()
        endforeach()
      endif()
      set(dep "")
      if(include MATCHES "\"([A-Za-z0-9_]+)/")
        set(dep ${CMAKE_MATCH_1})  # a folder of src/ when it has a place
      endif()
      if(DEFINED place_${dep} AND NOT dep STREQUAL folder AND NOT dep IN_LIST below_${folder})
        line_of("${file}" "${include}" line)
        if(place_${dep} GREATER place_${folder})
          list(APPEND problems "${shown}:${line}: includes ${header}, but ${dep} comes after ${folder} in the layer order (${orderText}): a later layer is called only through an interface declared in src/${folder}/")
        else()
          list(APPEND problems "${shown}:${line}: includes ${header}, but src/${folder}/CMakeLists.txt does not name velvane_${dep}, directly or through what it names")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Whole files are read through one reader. A file's size is asked only by
# the file layer and by these readers, which compare it with the size their
# format allows before reading; a reader that sizes its buffer by hand would
# skip the checks ReadWholeFile keeps.
set(fileLayer "src/core/File.cpp" "src/core/File.h" "src/core/DiskFile.cpp" "src/core/DiskFile.h" "src/core/QfsArchive.cpp"
    "src/core/Stream.h" "src/core/MemoryStream.h")
set(fixedSizeReaders
  "src/app/ActionMap.cpp"          # exactly one map's size
  "src/app/DeviceConfig.cpp"       # exactly one record's size
  "src/core/PropertyDbFile.cpp"    # the header first, then the largest database
  "src/gui/RiffReader.cpp"         # a video streams forward: its RIFF size against the file's
  "src/world/EffectMap.cpp"        # a 256 or a 512 map
  "src/world/ResetMap.cpp")        # exactly one cell grid
file(GLOB_RECURSE sources "${src}/*.h" "${src}/*.cpp")
list(SORT sources)
foreach(file IN LISTS sources)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
  if(shown IN_LIST fileLayer OR shown IN_LIST fixedSizeReaders)
    continue()
  endif()
  # In the GUI toolkit and the in-race widgets GetSize() is an animation
  # target's size, not a file's.
  set(sizePattern "GetSize\\(\\)|st_size|ftell|tellg|file_size")
  if(shown MATCHES "^src/ui/" OR shown MATCHES "^src/hud/InGame")
    set(sizePattern "st_size|ftell|tellg|file_size")
  endif()
  file(STRINGS "${file}" lines REGEX "${sizePattern}")
  foreach(text IN LISTS lines)
    line_of("${file}" "${text}" line)
    list(APPEND problems "${shown}:${line}: asks a file for its size: read whole files through ReadWholeFile (core/File.h)")
  endforeach()
endforeach()

# One table of message ids. The tables' names with their values; a name
# given an id's value (1000-9999) anywhere else is a second declaration.
set(messageTables "src/core/MessageIds.h" "src/car/CarMessages.h" "src/game/GameMessages.h")
set(idPattern "(k[A-Za-z0-9_]+|EVENT_[A-Z0-9_]+)[ \t]*=[ \t]*([1-9][0-9][0-9][0-9])([^0-9]|$)")
set(tableNames "")
foreach(table IN LISTS messageTables)
  if(NOT EXISTS "${SOURCE_DIR}/${table}")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${table}" lines REGEX "${idPattern}")
  foreach(text IN LISTS lines)
    string(REGEX MATCH "${idPattern}" found "${text}")
    set(name ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    if(DEFINED id_${name} AND NOT id_${name} STREQUAL value)
      line_of("${SOURCE_DIR}/${table}" "${text}" line)
      list(APPEND problems "${table}:${line}: gives ${name} the value ${value}, but ${idAt_${name}} gives it ${id_${name}}")
    endif()
    line_of("${SOURCE_DIR}/${table}" "${text}" line)
    if(DEFINED nameOf_${value} AND NOT nameOf_${value} STREQUAL name)
      list(APPEND problems "${table}:${line}: gives ${name} the id ${value}, which ${numberAt_${value}} gives ${nameOf_${value}}: one name for each id")
    endif()
    set(nameOf_${value} ${name})
    set(numberAt_${value} "${table}:${line}")
    set(id_${name} ${value})
    set(idAt_${name} "${table}:${line}")
    list(APPEND tableNames ${name})
  endforeach()
endforeach()
# A message posted by its number: a call that posts, sends or delivers one
# with a number first, or a message's id set to a number.
set(barePattern "(Post|Send|PostMessage|SendMessage|DeliverInGameMessage)\\([ \t]*([1-9][0-9][0-9][0-9])([^0-9.]|$)|\\.id[ \t]*=[ \t]*([1-9][0-9][0-9][0-9])([^0-9.]|$)")
foreach(file IN LISTS sources)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
  if(shown IN_LIST messageTables)
    continue()
  endif()
  # A constant takes a table's id only in a file that speaks messages (it
  # includes a message header) or by a name that says so; elsewhere the
  # same numbers are controls, phrases and sizes.
  file(STRINGS "${file}" includes REGEX "#[ \t]*include[ \t]*\"(core/Message|[a-z]+/[A-Za-z]*Messages\\.h)")
  set(speaksMessages FALSE)
  if(includes)
    set(speaksMessages TRUE)
  endif()
  file(STRINGS "${file}" lines REGEX "${idPattern}")
  foreach(text IN LISTS lines)
    string(REGEX MATCH "${idPattern}" found "${text}")
    set(name ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    if(name IN_LIST tableNames)
      line_of("${file}" "${text}" line)
      list(APPEND problems "${shown}:${line}: declares the message id ${name} = ${value} again (${idAt_${name}}: ${id_${name}}): include the table")
    elseif(DEFINED nameOf_${value} AND (speaksMessages OR name MATCHES "Message"))
      line_of("${file}" "${text}" line)
      list(APPEND problems "${shown}:${line}: declares the message id ${value} again as ${name} (${numberAt_${value}}: ${nameOf_${value}}): include the table")
    endif()
  endforeach()
  file(STRINGS "${file}" lines REGEX "${barePattern}")
  foreach(text IN LISTS lines)
    string(REGEX MATCH "${barePattern}" found "${text}")
    set(value "${CMAKE_MATCH_2}${CMAKE_MATCH_4}")
    if(DEFINED nameOf_${value})
      line_of("${file}" "${text}" line)
      list(APPEND problems "${shown}:${line}: posts the message ${value} by its number: name it ${nameOf_${value}} (${numberAt_${value}})")
    endif()
  endforeach()
endforeach()

list(LENGTH problems count)
if(count GREATER 0)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  message(FATAL_ERROR "${count} layer rule(s) broken")
endif()
list(LENGTH order folders)
message(STATUS "Layers kept: ${folders} folders in the order ${orderText}")
