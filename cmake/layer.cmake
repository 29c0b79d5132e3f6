# zvenocal_layer(NAME [DEPENDS lower...]) makes the static library of one
# folder. Its headers are reached from the root ("arith/extended.hpp"), but
# only through an include directory that holds this folder alone: a library
# sees its own folder and, through its dependencies, the folders below it.
# An include that points up the stack finds no file and fails to build.
# FOLDER names the folder the headers are reached through when it is not the
# current one (a host in a folder of its own inside platform/).
function(zvenocal_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "FOLDER" "DEPENDS;SOURCES")
  if(NOT LAYER_FOLDER)
    set(LAYER_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT LAYER_SOURCES)
    file(GLOB LAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${LAYER_FOLDER} ${root}/${name} SYMBOLIC)
  add_library(${name} STATIC ${LAYER_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_compile_options(${name} PRIVATE ${ZVENOCAL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${LAYER_DEPENDS})
endfunction()
