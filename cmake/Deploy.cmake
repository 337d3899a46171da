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
