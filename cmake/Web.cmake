# The core for the browser, built with emscripten from the same sources as
# the desktop's. Included by the top-level CMakeLists.txt when KELVANDOR_WEB
# is on; what the browser lacks is supplied by the *Web.cpp files.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "KELVANDOR_WEB builds with emscripten: emcmake cmake -S . -B build-web -DKELVANDOR_WEB=ON")
endif()

# The tables that decode names without ICU are written by a program built
# for this machine (it opens ICU's converters). web/build.sh builds it and
# names it; otherwise it is built here, once, when this folder is configured.
set(KELVANDOR_CODEPAGE_GENERATOR "" CACHE FILEPATH "make_codepage_tables built for this machine")
if(NOT KELVANDOR_CODEPAGE_GENERATOR)
  set(host ${PROJECT_BINARY_DIR}/host-tools)
  message(STATUS "Building make_codepage_tables for this machine in ${host}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${host} -G Ninja
                          -DKELVANDOR_UI=OFF -DBUILD_TESTING=OFF -DKELVANDOR_BENCH=OFF
                  RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${host} --target make_codepage_tables RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "make_codepage_tables could not be built for this machine in ${host}")
  endif()
  set(KELVANDOR_CODEPAGE_GENERATOR ${host}/src/archive/make_codepage_tables CACHE FILEPATH
      "make_codepage_tables built for this machine" FORCE)
endif()

# fmt's and xxHash's headers alone, without the rest of the system's include
# folder.
set(KELVANDOR_WEB_INCLUDE ${PROJECT_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${KELVANDOR_WEB_INCLUDE})
file(CREATE_LINK /usr/include/fmt ${KELVANDOR_WEB_INCLUDE}/fmt SYMBOLIC)
# xxHash's header, which the comparison uses inline (XXH_INLINE_ALL).
file(CREATE_LINK /usr/include/xxhash.h ${KELVANDOR_WEB_INCLUDE}/xxhash.h SYMBOLIC)
add_library(kelvandor_fmt INTERFACE)
target_include_directories(kelvandor_fmt SYSTEM INTERFACE ${KELVANDOR_WEB_INCLUDE})
target_compile_definitions(kelvandor_fmt INTERFACE FMT_HEADER_ONLY)

# C++ exceptions carry the core's messages to the page: by default as
# WebAssembly's own exceptions, which every current browser and Node run,
# and which spare every call that may throw a trip through JavaScript (a
# million members load in about two thirds of the time); optionally through
# emscripten's JavaScript support, for older browsers.
option(KELVANDOR_WEB_WASM_EXCEPTIONS "Use WebAssembly exception handling instead of JavaScript's" ON)
if(KELVANDOR_WEB_WASM_EXCEPTIONS)
  add_compile_options(-fwasm-exceptions)
  add_link_options(-fwasm-exceptions)
else()
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
endif()

# A module of the core for JavaScript in `environment` (worker, node): a
# factory, KelvandorCore(), in one JavaScript file with the WebAssembly
# inside it (SINGLE_FILE), its classes and functions bound through embind;
# the heap grows with the archive's index.
function(kelvandor_web_module target environment)
  target_link_options(${target} PRIVATE
    --bind
    -sMODULARIZE=1
    -sEXPORT_NAME=KelvandorCore
    -sENVIRONMENT=${environment}
    -sALLOW_MEMORY_GROWTH=1
    -sSINGLE_FILE=1
    -sINITIAL_MEMORY=33554432)
  # Copies as WebAssembly's own memory.copy, as fast as the desktop's memcpy.
  if(KELVANDOR_WEB_SIMD)
    target_link_options(${target} PRIVATE -mbulk-memory)
  endif()
endfunction()

add_subdirectory(src/archive)
add_subdirectory(src/formats)
add_subdirectory(src/web)
# The page's benchmarks' own module, beside the page.
if(KELVANDOR_BENCH)
  add_subdirectory(bench/web)
endif()
