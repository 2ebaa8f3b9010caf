# 64-bit Windows: the same sources, tested under 64-bit Wine.
set(mingw_processor x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
