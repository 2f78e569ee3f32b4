# The core for the browser, built with emscripten from the same sources as
# the desktop's. Included by the top-level CMakeLists.txt when KELVANDOR_WEB
# is on; what the browser lacks is supplied by the *Web.cpp files.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "KELVANDOR_WEB builds with emscripten: emcmake cmake -S . -B build-web -DKELVANDOR_WEB=ON")
endif()

# The tables that decode names without ICU are written by a program built
# for this machine (it opens ICU's converters), which web/build.sh builds
# first and names here.
set(KELVANDOR_CODEPAGE_GENERATOR "" CACHE FILEPATH "make_codepage_tables built natively")
if(NOT KELVANDOR_CODEPAGE_GENERATOR)
  message(FATAL_ERROR "Set KELVANDOR_CODEPAGE_GENERATOR to a native make_codepage_tables (web/build.sh does)")
endif()

# fmt's headers alone, without the rest of the system's include folder.
set(KELVANDOR_WEB_INCLUDE ${PROJECT_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${KELVANDOR_WEB_INCLUDE})
file(CREATE_LINK /usr/include/fmt ${KELVANDOR_WEB_INCLUDE}/fmt SYMBOLIC)
add_library(kelvandor_fmt INTERFACE)
target_include_directories(kelvandor_fmt SYSTEM INTERFACE ${KELVANDOR_WEB_INCLUDE})
target_compile_definitions(kelvandor_fmt INTERFACE FMT_HEADER_ONLY)

# C++ exceptions carry the core's messages to the page.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

add_subdirectory(src/archive)
add_subdirectory(src/formats)
add_subdirectory(src/web)
