# Cross-compiles the plug-in for Windows with MinGW-w64 of the Win32 thread
# model, for the processor that the including toolchain file names in
# mingw_processor (i686 or x86_64): a DLL of this model links no winpthreads,
# whose TLS index and TLS callback would stay behind in the host each time it
# unloads the DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingw_processor})
set(CMAKE_C_COMPILER ${mingw_processor}-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER ${mingw_processor}-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_processor}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_processor}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
