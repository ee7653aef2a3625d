# Cross-building for 64-bit Windows with mingw-w64 (the posix thread model,
# which gives std::thread); the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries from Debian's mingw packages, and a prefix of our own for those
# built here (bzip2: tools/build_bzip2_mingw.sh), given as NLIB_MINGW_PREFIX.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(NLIB_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${NLIB_MINGW_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NLIB_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib as a static library, so the program needs no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# The runtime libraries linked in: without them the program needs
# libstdc++-6.dll and the like and ends before main.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
