# Lays out the Lua 5.1 source as the game compiles it, in the build folder:
# a copy of Debian's source with the game's patches applied (every *.patch
# of PATCHES, a folder, in name order) and the game's configuration header
# in front of the stock one.
#   cmake -DLUA_SRC=<source>/src -DOUT=<build>/lua -DPATCHES=... -DCONF=... -P Prepare.cmake
file(REMOVE_RECURSE ${OUT}/src)
file(GLOB stock ${LUA_SRC}/*.c ${LUA_SRC}/*.h)
file(COPY ${stock} DESTINATION ${OUT}/src)
file(RENAME ${OUT}/src/luaconf.h ${OUT}/src/luaconf_stock.h)
configure_file(${CONF} ${OUT}/src/luaconf.h COPYONLY)
# Debian's configuration names its library folder through a header that its
# own build generates; the game loads no Lua modules, so any value serves.
file(WRITE ${OUT}/src/lua5.1-deb-multiarch.h "#define DEB_HOST_MULTIARCH \"\"\n")
file(GLOB patches ${PATCHES}/*.patch)
list(SORT patches)
foreach(patch IN LISTS patches)
  execute_process(COMMAND patch -p1 --forward --silent -d ${OUT} -i ${patch}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${OUT}/src)
    message(FATAL_ERROR "The patch ${patch} does not apply to ${LUA_SRC}")
  endif()
endforeach()
