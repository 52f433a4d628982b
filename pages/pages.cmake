# Packs the client pages at build time. Until the packer lands this writes a
# generated source that serves a minimal placeholder for each model.
set(OV_PAGES_GENERATED ${CMAKE_BINARY_DIR}/generated/pages_data.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
if(NOT EXISTS ${OV_PAGES_GENERATED})
  file(WRITE ${OV_PAGES_GENERATED} "#include \"pages/pages.h\"\nnamespace pages { std::string_view packed(std::string_view m) { if (m == \"nouveau\" || m == \"ancien\") return \"<!doctype html><title>Orvane</title>\"; return {}; } }\n")
endif()
add_custom_target(ov_pages)
set(OV_PAGES_SOURCES ${OV_PAGES_GENERATED})
