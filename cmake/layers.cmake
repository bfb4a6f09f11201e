# The layers of src/ as libraries that can only see downward.
#
# A layer's headers are never reachable through src/ itself: each layer gets a folder of its
# own in the build tree, layer-headers/<target>/<folder>/, holding a link to each header of
# src/<folder> (that folder alone, not its sub-folders), and that folder is the include path
# the layer's library hands to whoever links it. Everything still includes "<folder>/x.hpp";
# a file that includes a layer it does not link finds no such header and does not build.

set(BRASSMOOR_LAYER_HEADERS ${PROJECT_BINARY_DIR}/layer-headers)

function(brassmoor_layer_target folder out)
  string(REPLACE "/" "_" flat ${folder})
  set(${out} brassmoor_${flat} PARENT_SCOPE)
endfunction()

# The header view of one folder as an INTERFACE target, brassmoor_<folder>_headers: for the
# build-time generators that need a layer's plain declarations before its library is built.
function(brassmoor_layer_headers folder)
  brassmoor_layer_target(${folder} target)
  set(view_target ${target}_headers)
  if(TARGET ${view_target})
    return()
  endif()
  set(view ${BRASSMOOR_LAYER_HEADERS}/${target})
  # Made afresh at every configure; CONFIGURE_DEPENDS re-runs it when a header comes or goes.
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.hpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${view}/${folder}/${name} SYMBOLIC)
  endforeach()
  add_library(${view_target} INTERFACE)
  target_include_directories(${view_target} INTERFACE ${view})
endfunction()

#   brassmoor_layer(FOLDER [TARGET name] [EXECUTABLE] [USES folder...] [LINKS lib...]
#                   [SOURCES file...] [EXCLUDE file...])
# The library (or, with EXECUTABLE, the program) of src/FOLDER: every .cpp of that folder
# (not its sub-folders) but the EXCLUDEd ones, plus SOURCES; it links the layers USES names
# (by folder) and the outside libraries LINKS names. USES is the layer's whole list of layers
# it may include: the table in docs/services.md is checked against it.
function(brassmoor_layer folder)
  cmake_parse_arguments(arg "EXECUTABLE" "TARGET" "USES;LINKS;SOURCES;EXCLUDE" ${ARGN})
  brassmoor_layer_target(${folder} target)
  if(arg_TARGET)
    set(target ${arg_TARGET})
  endif()
  brassmoor_layer_headers(${folder})
  brassmoor_layer_target(${folder} view_owner)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${folder}/${excluded})
  endforeach()
  if(arg_EXECUTABLE)
    add_executable(${target} ${sources} ${arg_SOURCES})
    set(scope PRIVATE)
  else()
    add_library(${target} STATIC ${sources} ${arg_SOURCES})
    set(scope PUBLIC)
  endif()
  target_link_libraries(${target} ${scope} ${view_owner}_headers)
  foreach(used IN LISTS arg_USES)
    brassmoor_layer_target(${used} used_target)
    target_link_libraries(${target} ${scope} ${used_target})
  endforeach()
  target_link_libraries(${target} ${scope} ${arg_LINKS})
  set_property(GLOBAL APPEND PROPERTY BRASSMOOR_LAYERS ${folder})
  set_property(GLOBAL PROPERTY BRASSMOOR_LAYER_TARGET_${view_owner} ${target})
endfunction()

# Writes the layer graph as CMake will link it (read back from each layer's link libraries,
# not from what was asked for) to <build>/layer-graph.txt: one line per layer,
# "folder: used folder...". The docs.layer_table test compares docs/services.md with it.
function(brassmoor_write_layer_graph)
  get_property(layers GLOBAL PROPERTY BRASSMOOR_LAYERS)
  set(known_targets)
  foreach(folder IN LISTS layers)
    brassmoor_layer_target(${folder} view_owner)
    get_property(target GLOBAL PROPERTY BRASSMOOR_LAYER_TARGET_${view_owner})
    list(APPEND known_targets ${target} ${view_owner}_headers)
    set(folder_of_${target} ${folder})
    set(folder_of_${view_owner}_headers ${folder})
  endforeach()
  set(text "")
  foreach(folder IN LISTS layers)
    brassmoor_layer_target(${folder} view_owner)
    get_property(target GLOBAL PROPERTY BRASSMOOR_LAYER_TARGET_${view_owner})
    get_target_property(links ${target} LINK_LIBRARIES)
    set(used)
    foreach(link IN LISTS links)
      if(link IN_LIST known_targets AND NOT folder_of_${link} STREQUAL folder)
        list(APPEND used ${folder_of_${link}})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES used)
    list(JOIN used " " used_text)
    string(APPEND text "${folder}: ${used_text}\n")
  endforeach()
  set(BRASSMOOR_LAYER_GRAPH ${PROJECT_BINARY_DIR}/layer-graph.txt PARENT_SCOPE)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer-graph.txt CONTENT "${text}")
endfunction()
