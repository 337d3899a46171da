# Windows: the programs' resources (icon, version information, application
# manifest), and the window program without a console window beside it.
#
# The resource scripts and manifests are made on every system, so that the
# test suite can compile them (MinGW's windres); they join the programs only
# on Windows.

string(REPLACE "." "," VM_RC_VERSION_COMMAS "${PROJECT_VERSION}")
set(VM_RC_ICON ${PROJECT_SOURCE_DIR}/images/product.ico)
set(VM_WINDOWS_DIR ${PROJECT_BINARY_DIR}/packaging/windows)

# packaging/windows/<target>.rc and .manifest in the build folder, and on
# Windows the resources of `target`.
function(vm_windows_resources target description)
  set(VM_RC_NAME ${target})
  set(VM_RC_FILE ${target}.exe)
  set(VM_RC_DESCRIPTION "${description}")
  set(VM_RC_MANIFEST ${VM_WINDOWS_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vellumark.manifest.in ${VM_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vellumark.rc.in ${VM_WINDOWS_DIR}/${target}.rc @ONLY)
  if(WIN32 AND TARGET ${target})
    target_sources(${target} PRIVATE ${VM_WINDOWS_DIR}/${target}.rc)
    set_property(SOURCE ${VM_WINDOWS_DIR}/${target}.rc TARGET_DIRECTORY ${target}
      APPEND PROPERTY OBJECT_DEPENDS ${VM_RC_MANIFEST} ${VM_RC_ICON})
    if(MSVC)
      # The manifest is the resource script's; the linker adds none of its own.
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endif()
endfunction()

vm_windows_resources(vellumark "Vellumark: picture EPUB books to PDF")
vm_windows_resources(vellumark-convert "Vellumark command-line converter")

if(WIN32)
  set_target_properties(vellumark PROPERTIES WIN32_EXECUTABLE ON)
endif()

# What the installer script (packaging/windows/vellumark.nsi, made into an
# installer by scripts/package-windows.sh) takes from the build.
file(WRITE ${VM_WINDOWS_DIR}/product.nsh
  "!define VERSION \"${PROJECT_VERSION}\"\n!define VENDOR \"${VM_VENDOR}\"\n!define ICON \"${VM_RC_ICON}\"\n")
