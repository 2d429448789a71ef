# Building the web page with Debian's Emscripten:
#
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
#
# (scripts/build-web sets up the environment emcc needs and runs this.)
# Libraries Debian ships no WebAssembly build of (zlib, libpng) are
# cross-built by scripts/build-web into .deps/web, which is searched like
# Emscripten's own sysroot.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

get_filename_component(TWINDIAL_WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../.deps/web" ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH ${TWINDIAL_WEB_DEPS})
