# Packs the client pages at build time and embeds them in the binary.
#
#   pages/src/**  --node pages/build.mjs-->  generated/pages/<model>.html (the application)
#   ov-packer     -->  generated/pages_data.cpp (pages::packed, bootstrap documents)
#                      generated/pages/boot/<model>.html (the same bytes, for the tests)
find_program(OV_NODE NAMES node nodejs REQUIRED)

add_executable(ov-packer ${CMAKE_SOURCE_DIR}/pages/packer.cpp)
target_link_libraries(ov-packer PRIVATE ZLIB::ZLIB)

set(OV_PAGES_DIR ${CMAKE_BINARY_DIR}/generated/pages)
set(OV_PAGES_GENERATED ${CMAKE_BINARY_DIR}/generated/pages_data.cpp)
file(MAKE_DIRECTORY ${OV_PAGES_DIR} ${OV_PAGES_DIR}/boot)

# Every file of the page sources, so that any edit rebuilds the pages.
file(GLOB_RECURSE OV_PAGES_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/pages/src/*)
list(APPEND OV_PAGES_INPUTS ${CMAKE_SOURCE_DIR}/pages/build.mjs)

# The vendored libraries named by pages/vendor.json.
set(OV_PAGES_VENDOR_JSON ${CMAKE_SOURCE_DIR}/pages/vendor.json)
if(EXISTS ${OV_PAGES_VENDOR_JSON})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OV_PAGES_VENDOR_JSON})
  list(APPEND OV_PAGES_INPUTS ${OV_PAGES_VENDOR_JSON})
  file(READ ${OV_PAGES_VENDOR_JSON} _ov_vendor)
  string(JSON _ov_vendor_n ERROR_VARIABLE _ov_vendor_err LENGTH "${_ov_vendor}")
  if(_ov_vendor_err)
    message(FATAL_ERROR "pages/vendor.json : ${_ov_vendor_err}")
  endif()
  if(_ov_vendor_n GREATER 0)
    math(EXPR _ov_last "${_ov_vendor_n} - 1")
    foreach(_i RANGE ${_ov_last})
      string(JSON _ov_rel GET "${_ov_vendor}" ${_i})
      list(APPEND OV_PAGES_INPUTS ${CMAKE_SOURCE_DIR}/pages/node_modules/${_ov_rel})
    endforeach()
  endif()
endif()

# The libraries started on first use, pages/vendor-lazy.json (name → path).
set(OV_PAGES_LAZY_JSON ${CMAKE_SOURCE_DIR}/pages/vendor-lazy.json)
if(EXISTS ${OV_PAGES_LAZY_JSON})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OV_PAGES_LAZY_JSON})
  list(APPEND OV_PAGES_INPUTS ${OV_PAGES_LAZY_JSON})
  file(READ ${OV_PAGES_LAZY_JSON} _ov_lazy)
  string(JSON _ov_lazy_n ERROR_VARIABLE _ov_lazy_err LENGTH "${_ov_lazy}")
  if(_ov_lazy_err)
    message(FATAL_ERROR "pages/vendor-lazy.json : ${_ov_lazy_err}")
  endif()
  if(_ov_lazy_n GREATER 0)
    math(EXPR _ov_last "${_ov_lazy_n} - 1")
    foreach(_i RANGE ${_ov_last})
      string(JSON _ov_name MEMBER "${_ov_lazy}" ${_i})
      string(JSON _ov_rel GET "${_ov_lazy}" ${_ov_name})
      list(APPEND OV_PAGES_INPUTS ${CMAKE_SOURCE_DIR}/pages/node_modules/${_ov_rel})
    endforeach()
  endif()
endif()

set(_ov_pack_args)
set(_ov_pages_html)
foreach(_model nouveau ancien)
  set(_out ${OV_PAGES_DIR}/${_model}.html)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${OV_NODE} ${CMAKE_SOURCE_DIR}/pages/build.mjs --model ${_model} --out ${_out}
    DEPENDS ${OV_PAGES_INPUTS}
    COMMENT "Assemblage de la page ${_model}"
    VERBATIM)
  list(APPEND _ov_pack_args ${_model}=${_out})
  list(APPEND _ov_pages_html ${_out})
endforeach()

add_custom_command(
  OUTPUT ${OV_PAGES_GENERATED} ${OV_PAGES_DIR}/boot/nouveau.html ${OV_PAGES_DIR}/boot/ancien.html
  COMMAND ov-packer ${OV_PAGES_GENERATED} ${_ov_pack_args} --html ${OV_PAGES_DIR}/boot
  DEPENDS ov-packer ${_ov_pages_html}
  COMMENT "Compression des pages"
  VERBATIM)

add_custom_target(ov_pages DEPENDS ${OV_PAGES_GENERATED})
set(OV_PAGES_SOURCES ${OV_PAGES_GENERATED})
