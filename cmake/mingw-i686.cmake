# 32-bit Windows: the plug-in as users get it, and its tests under Wine.
set(mingw_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
