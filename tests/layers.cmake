# The include rules of the production folders (cmake -P, run at every build
# and by ctest). Each folder is a library that may include only itself and
# the folders below it:
#
#   -DOV_SOURCE_DIR=<tree> -DOV_LAYERS=a,b,c -DOV_LAYER_b=a -DOV_LAYER_c=b,a
#
# OV_LAYERS lists the folders from the bottom up; OV_LAYER_<folder> its direct
# dependencies, each of which must come before it (so the graph has no cycle).
# Every `#include "<folder>/..."` of a .cpp or .h of a listed folder is checked
# against the folders it may reach; one that leaves them fails with a message
# naming the file, the line and the include. Includes of tests/ or bench/ from
# production code fail too.
cmake_minimum_required(VERSION 3.25)
if(NOT OV_SOURCE_DIR OR NOT OV_LAYERS)
  message(FATAL_ERROR "layers.cmake: OV_SOURCE_DIR and OV_LAYERS are needed")
endif()
string(REPLACE "," ";" _layers "${OV_LAYERS}")

# The declared graph: every dependency sits lower, so it cannot loop.
set(_seen)
set(_bad)
foreach(_l ${_layers})
  string(REPLACE "," ";" _deps "${OV_LAYER_${_l}}")
  set(_reach_${_l} ${_l})
  foreach(_d ${_deps})
    if(NOT _d IN_LIST _seen)
      list(APPEND _bad "the folder ${_l} depends on ${_d}, which is not below it")
    else()
      list(APPEND _reach_${_l} ${_reach_${_d}})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _reach_${_l})
  list(APPEND _seen ${_l})
endforeach()

set(_known ${_layers} tests bench)
set(_checked 0)
foreach(_l ${_layers})
  file(GLOB _files ${OV_SOURCE_DIR}/${_l}/*.cpp ${OV_SOURCE_DIR}/${_l}/*.h)
  foreach(_f ${_files})
    math(EXPR _checked "${_checked} + 1")
    file(STRINGS ${_f} _lines)
    set(_n 0)
    foreach(_line IN LISTS _lines)
      math(EXPR _n "${_n} + 1")
      if(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/[^\"]*\"")
        set(_to ${CMAKE_MATCH_1})
        if(_to IN_LIST _known AND NOT _to IN_LIST _reach_${_l})
          file(RELATIVE_PATH _rel ${OV_SOURCE_DIR} ${_f})
          string(STRIP "${_line}" _shown)
          list(JOIN _reach_${_l} ", " _may)
          list(APPEND _bad "${_rel}:${_n}: ${_shown} (${_l} may include only: ${_may})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_bad)
  list(JOIN _bad "\n  " _text)
  message(FATAL_ERROR "include outside the layers:\n  ${_text}")
endif()
if(_checked EQUAL 0)
  message(FATAL_ERROR "layers.cmake: no file found under ${OV_SOURCE_DIR}")
endif()
message(STATUS "layers: ${_checked} files, every include within its layers")
