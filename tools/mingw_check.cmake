# Compiles every Windows file of src/, cli/ and tests/ that uses no Qt with MinGW,
# compiles the programs' resource scripts with windres, and links it all
# into one Windows program, so that the Windows code cannot rot on a Linux
# machine. A Windows file is one that includes <windows.h>; it must not
# include Qt, so that it builds with any Windows tool chain. The shared half
# of a pair (owner_lock.cpp beside owner_lock_win.cpp) is linked with it.
#   cmake -DCXX=x86_64-w64-mingw32-g++ -DWINDRES=x86_64-w64-mingw32-windres
#         -DSOURCE_DIR=<source> -DWORK_DIR=<scratch folder>
#         -DRESOURCES=<a.rc;b.rc> -P tools/mingw_check.cmake

foreach(var CXX WINDRES SOURCE_DIR WORK_DIR)
  if(NOT ${var} OR ${var} MATCHES "NOTFOUND$")
    message(FATAL_ERROR "${var} is not set: the MinGW cross compiler is needed "
                        "(Debian package g++-mingw-w64-x86-64; scripts/install-deps.sh installs it)")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

file(GLOB_RECURSE candidates ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/tests/*.cpp)
set(windows_files)
foreach(file ${candidates})
  file(READ ${file} text)
  if(text MATCHES "#include <windows.h>")
    if(text MATCHES "#include <Q" OR text MATCHES "#include <q")
      message(FATAL_ERROR "${file} calls Windows and includes Qt: keep Win32 calls in files without Qt")
    endif()
    list(APPEND windows_files ${file})
  endif()
endforeach()
# A Windows file of a pair (name_win.cpp) is linked with its shared half
# (name.cpp) when that uses no Qt: it holds what the systems' files of the
# pair have in common.
foreach(file ${windows_files})
  string(REGEX REPLACE "_win\\.cpp$" ".cpp" shared ${file})
  if(NOT shared STREQUAL file AND EXISTS ${shared})
    file(READ ${shared} text)
    # (A file with Qt that merely calls the Windows file, as reveal.cpp
    # calls reveal_win.cpp, is no half of a pair.)
    if(NOT (text MATCHES "#include <Q" OR text MATCHES "#include <q"))
      list(APPEND windows_files ${shared})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES windows_files)
list(LENGTH windows_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no Windows file found below ${SOURCE_DIR}")
endif()

set(objects)
foreach(file ${windows_files})
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  string(MAKE_C_IDENTIFIER ${rel} stem)
  set(object ${WORK_DIR}/${stem}.o)
  execute_process(
    COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror -I${SOURCE_DIR}/src -I${SOURCE_DIR}/cli -c ${file} -o ${object}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result)
    message(FATAL_ERROR "MinGW cannot compile ${rel}:\n${out}")
  endif()
  message(STATUS "compiled ${rel}")
  list(APPEND objects ${object})
endforeach()

foreach(rc ${RESOURCES})
  get_filename_component(stem ${rc} NAME_WE)
  set(object ${WORK_DIR}/${stem}_rc.o)
  execute_process(
    COMMAND ${WINDRES} --input-format=rc --output-format=coff -i ${rc} -o ${object}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result)
    message(FATAL_ERROR "windres cannot compile ${rc}:\n${out}")
  endif()
  message(STATUS "compiled ${stem}.rc")
  # One program holds one manifest: the first script's resources join it.
  if(NOT resource_object)
    set(resource_object ${object})
  endif()
endforeach()

# Every object is linked whole, so every call that it makes must resolve in
# the Windows libraries named here (those that CMakeLists.txt links).
file(WRITE ${WORK_DIR}/main.cpp "int main() { return 0; }\n")
execute_process(
  COMMAND ${CXX} -std=c++17 ${WORK_DIR}/main.cpp ${objects} ${resource_object} -o ${WORK_DIR}/windows_files.exe
          -lshell32 -lole32 -lshlwapi -luuid
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result)
  message(FATAL_ERROR "MinGW cannot link the Windows files:\n${out}")
endif()
message(STATUS "linked ${count} Windows files and the resources into windows_files.exe")
