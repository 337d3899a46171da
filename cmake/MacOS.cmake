# macOS: the window program as the app bundle Vellumark.app, with the
# command-line converter, the translations and the icon inside it:
#   Vellumark.app/Contents/MacOS/Vellumark, vellumark-convert
#   Vellumark.app/Contents/Resources/vellumark.icns, translator/*.qm,
#     ja.lproj/InfoPlist.strings
#   Vellumark.app/Contents/Info.plist
# and, once installed (cmake/Deploy.cmake, cmake/FinishBundle.cmake), Qt and
# the other libraries in Contents/Frameworks and Contents/PlugIns, Qt's
# translations in Contents/Resources/translations, all of it signed.
#
# The Info.plist is made on every system, so that the test suite can check
# it; the bundle itself only on macOS. The icon file is drawn from the
# built-in program icon once and committed (tools/make_icns.sh): a build
# never runs a program that it has just built to make it.

set(VM_BUNDLE_EXECUTABLE Vellumark)
set(VM_BUNDLE_ID ${VM_APPSTREAM_ID})
# CFBundleVersion: at most three numbers, as Apple documents it. The fourth
# part of the version goes into the third, so that every later version has
# a larger bundle version: 1.0.1.44 is 1.0.1044.
set(vm_tweak ${PROJECT_VERSION_TWEAK})
if(vm_tweak STREQUAL "")
  set(vm_tweak 0)
endif()
if(vm_tweak GREATER_EQUAL 1000)
  message(FATAL_ERROR "the fourth part of the version (${vm_tweak}) must stay below 1000 for CFBundleVersion")
endif()
math(EXPR vm_bundle_build "${PROJECT_VERSION_PATCH} * 1000 + ${vm_tweak}")
set(VM_BUNDLE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${vm_bundle_build})
set(VM_MACOS_DIR ${PROJECT_BINARY_DIR}/packaging/macos)
configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${VM_MACOS_DIR}/Info.plist @ONLY)

if(NOT APPLE)
  return()
endif()

set(vm_icns ${PROJECT_SOURCE_DIR}/packaging/macos/vellumark.icns)
target_sources(vellumark PRIVATE ${vm_icns})
set_source_files_properties(${vm_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
# The Info.plist's texts in Japanese (the reason for controlling the Finder,
# the document type's name).
set(vm_ja_strings ${PROJECT_SOURCE_DIR}/packaging/macos/ja.lproj/InfoPlist.strings)
target_sources(vellumark PRIVATE ${vm_ja_strings})
set_source_files_properties(${vm_ja_strings} PROPERTIES MACOSX_PACKAGE_LOCATION Resources/ja.lproj)
foreach(qm ${VM_QM_FILES})
  target_sources(vellumark PRIVATE ${qm})
  set_source_files_properties(${qm} PROPERTIES MACOSX_PACKAGE_LOCATION Resources/translator GENERATED TRUE)
endforeach()
set_target_properties(vellumark PROPERTIES
  MACOSX_BUNDLE ON
  OUTPUT_NAME ${VM_BUNDLE_EXECUTABLE}
  MACOSX_BUNDLE_INFO_PLIST ${VM_MACOS_DIR}/Info.plist)

install(TARGETS vellumark BUNDLE DESTINATION .)
if(TARGET vellumark-convert)
  install(TARGETS vellumark-convert RUNTIME DESTINATION ${VM_BUNDLE_EXECUTABLE}.app/Contents/MacOS)
endif()
