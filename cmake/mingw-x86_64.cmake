# Cross-compiles for 64-bit Windows with MinGW-w64: the test programs and
# tools, which run under Wine, with the compilers of the POSIX thread model
# (GoogleTest needs std::mutex). The plug-in itself is built apart, with the
# toolchain named here.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64-plugin.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
set(VANTREL_PLUGIN_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64-plugin.cmake)
