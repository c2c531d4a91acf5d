# Cross-builds the Windows program with Debian's mingw-w64 (x86_64, POSIX threads, so that
# std::thread and std::mutex work), into one wordmill.exe that needs no DLL: the C and C++
# runtimes and winpthreads are linked in.
#     cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WORDMILL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WORDMILL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WORDMILL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${WORDMILL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${WORDMILL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
