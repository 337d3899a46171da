# Deployment on install, where no package manager brings the libraries
# (Windows, macOS): Qt's deployment tool (windeployqt, macdeployqt) copies
# Qt's libraries and plugins beside the programs, and the other libraries
# that they load (libzip, qpdf, libxml2, ...) are copied with them.
#
# The deployment commands of Qt's CMake packages exist from Qt 6.3 on (the
# Qt of Debian 12, 6.4, has them); with an older Qt, the install step
# leaves Qt's libraries to the user and says so.

# The app bundle's deployment script is written on every system, so that the
# test suite can read it (platform_files); only macOS installs it.
#   macdeployqt on the bundle, told of the command-line converter inside it
#   (the script that qt_generate_deploy_app_script writes knows the bundle
#   alone, and the converter would keep its links to the build machine's
#   Qt); then cmake/FinishBundle.cmake: Qt's Japanese texts and qt.conf,
#   and the signatures that macdeployqt broke, inner code first.
set(VM_MACOS_SIGN_IDENTITY "-" CACHE STRING
  "macOS: the identity that signs the app bundle on install (\"-\": ad hoc; a release: \"Developer ID Application: ...\")")
set(VM_MACOS_DEPLOY_SCRIPT ${PROJECT_BINARY_DIR}/packaging/macos/deploy_bundle.cmake)
if(DEFINED QT_DEPLOY_SUPPORT)
  set(vm_converter_name vellumark-convert)
  set(vm_bundle_dir ${VM_BUNDLE_EXECUTABLE}.app)
  file(GENERATE OUTPUT ${VM_MACOS_DEPLOY_SCRIPT} CONTENT "
include(\"${QT_DEPLOY_SUPPORT}\")
qt6_deploy_runtime_dependencies(
    EXECUTABLE \"${vm_bundle_dir}\"
    ADDITIONAL_EXECUTABLES \"${vm_bundle_dir}/Contents/MacOS/${vm_converter_name}\")
set(VM_BUNDLE \"\${QT_DEPLOY_PREFIX}/${vm_bundle_dir}\")
set(VM_QT_TRANSLATIONS \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}\")
set(VM_SIGN_IDENTITY \"${VM_MACOS_SIGN_IDENTITY}\")
set(VM_ENTITLEMENTS \"${PROJECT_SOURCE_DIR}/packaging/macos/vellumark.entitlements\")
set(VM_CONVERTER \"${vm_converter_name}\")
set(VM_CONVERTER_ID \"${VM_BUNDLE_ID}.convert\")
set(VM_MINIMUM_MACOS \"${CMAKE_OSX_DEPLOYMENT_TARGET}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/FinishBundle.cmake\")
")
endif()

if(NOT (WIN32 OR APPLE))
  return()
endif()

if(MINGW)
  # The MinGW build (scripts/windows/): Qt 6.4's qtbase has no windeployqt,
  # so the install step copies itself what the programs load, laid out as
  # windeployqt lays it out: a Qt whose Qt6Core.dll lies beside the program
  # (and no import library beside it) takes the program's folder for its
  # prefix, so that no qt.conf is needed. All in bin/:
  #   the programs, Qt's and the other libraries, the MinGW runtime
  #   (libstdc++, libgcc, winpthread), translator/ (ours);
  #   platforms/ (windows, offscreen), imageformats/, styles/, tls/: Qt's plugins;
  #   translations/: Qt's own texts (qtbase_ja.qm)
  # The libraries are found by reading the programs' and plugins' imports
  # (objdump) in the sysroot's bin/ and the compiler's runtime folders
  # (cmake/DeployMinGW.cmake).
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  find_program(VM_MINGW_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump objdump)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE vm_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE vm_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(vm_libgcc_dir "${vm_libgcc}" DIRECTORY)
  get_filename_component(vm_winpthread_dir "${vm_winpthread}" DIRECTORY)
  set(vm_dll_dirs ${QT6_INSTALL_PREFIX}/bin)
  foreach(prefix ${CMAKE_PREFIX_PATH})
    list(APPEND vm_dll_dirs ${prefix}/bin)
  endforeach()
  list(APPEND vm_dll_dirs ${vm_libgcc_dir} ${vm_winpthread_dir} /usr/x86_64-w64-mingw32/lib)
  list(REMOVE_DUPLICATES vm_dll_dirs)
  set(VM_DEPLOY_DLL_DIRS "${vm_dll_dirs}" CACHE STRING "Folders that hold the libraries that the programs load")

  set(vm_qt_plugins)
  foreach(plugin platforms/qwindows platforms/qoffscreen imageformats/qgif imageformats/qico
                 imageformats/qjpeg imageformats/qwebp imageformats/qtiff
                 imageformats/qicns imageformats/qtga imageformats/qwbmp styles/qwindowsvistastyle tls/qschannelbackend tls/qcertonlybackend)
    set(file ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin}.dll)
    if(EXISTS ${file})
      get_filename_component(type ${plugin} DIRECTORY)
      install(FILES ${file} DESTINATION ${CMAKE_INSTALL_BINDIR}/${type})
      list(APPEND vm_qt_plugins "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${plugin}.dll")
    elseif(plugin MATCHES "^platforms/")
      message(FATAL_ERROR "Qt's ${plugin} plugin is missing: ${file}")
    endif()
  endforeach()
  file(GLOB vm_qt_qm ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_*.qm)
  install(FILES ${vm_qt_qm} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)

  set(vm_programs "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vellumark>")
  if(TARGET vellumark-convert)
    list(APPEND vm_programs "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vellumark-convert>")
  endif()
  install(CODE "
    set(VM_DEPLOY_PROGRAMS ${vm_programs})
    set(VM_DEPLOY_PLUGINS ${vm_qt_plugins})
    set(VM_DEPLOY_DLL_DIRS \"${VM_DEPLOY_DLL_DIRS}\")
    set(VM_DEPLOY_OBJDUMP \"${VM_MINGW_OBJDUMP}\")
    set(VM_DEPLOY_BIN \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  ")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/DeployMinGW.cmake)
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
  # The script written above (the converter is always built on macOS).
  install(SCRIPT ${VM_MACOS_DEPLOY_SCRIPT})
endif()
