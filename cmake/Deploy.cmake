# Deployment on install, where no package manager brings the libraries
# (Windows, macOS): Qt's deployment tool (windeployqt, macdeployqt) copies
# Qt's libraries and plugins beside the programs, and the other libraries
# that they load (libzip, qpdf, libxml2, ...) are copied with them.
#
# The deployment commands of Qt's CMake packages exist from Qt 6.3 on (the
# Qt of Debian 12, 6.4, has them); with an older Qt, the install step
# leaves Qt's libraries to the user and says so.

if(NOT (WIN32 OR APPLE))
  return()
endif()

if(WIN32)
  # The libraries other than Qt's that the programs load (the set is named
  # where they are installed), from the folders where the build found them
  # (for vcpkg: its installed bin/), without Windows' own.
  set(vm_dll_dirs)
  foreach(prefix ${CMAKE_PREFIX_PATH} ${QT6_INSTALL_PREFIX})
    list(APPEND vm_dll_dirs ${prefix}/bin)
  endforeach()
  set(VM_DEPLOY_DLL_DIRS "${vm_dll_dirs}" CACHE STRING "Folders that hold the libraries that the programs load")
  install(RUNTIME_DEPENDENCY_SET vm_libraries
    DIRECTORIES ${VM_DEPLOY_DLL_DIRS}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^[Qq]t6"
    POST_EXCLUDE_REGEXES "[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\]"
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's runtime libraries (MSVC's), for the installer.
  include(InstallRequiredSystemLibraries)
endif()

if(NOT COMMAND qt_generate_deploy_app_script)
  message(WARNING "This Qt has no deployment commands (Qt 6.3 or later has them): "
                  "cmake --install copies the programs without Qt's libraries")
  return()
endif()

if(WIN32)
  # windeployqt on the window program: Qt's libraries (the ones that the
  # command-line converter loads among them), plugins and qt.conf in bin/.
  qt_generate_deploy_app_script(TARGET vellumark FILENAME_VARIABLE vm_deploy_script)
  install(SCRIPT ${vm_deploy_script})
else()
  # macdeployqt on the bundle, told of the command-line converter inside it:
  # the script that qt_generate_deploy_app_script writes knows the bundle
  # alone, and the converter would keep its links to the build machine's Qt.
  set(vm_deploy_script ${CMAKE_BINARY_DIR}/deploy_bundle.cmake)
  set(vm_extra)
  if(TARGET vellumark-convert)
    set(vm_extra "ADDITIONAL_EXECUTABLES \"$<TARGET_FILE_NAME:vellumark>.app/Contents/MacOS/$<TARGET_FILE_NAME:vellumark-convert>\"")
  endif()
  file(GENERATE OUTPUT ${vm_deploy_script} CONTENT "
include(\"${QT_DEPLOY_SUPPORT}\")
qt6_deploy_runtime_dependencies(
    EXECUTABLE \"$<TARGET_FILE_NAME:vellumark>.app\"
    ${vm_extra})
")
  install(SCRIPT ${vm_deploy_script})
endif()
