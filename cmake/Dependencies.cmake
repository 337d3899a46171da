# The C and C++ libraries of the engine, each as one target of its own name:
#   vm::zip vm::xml2 vm::qpdf vm::turbojpeg vm::jpeg vm::deflate vm::openjp2 vm::webp vm::archive
# On Linux (and other Unix systems) they are found by pkg-config, as the
# distribution's packages describe them. Where no pkg-config serves (Windows
# with vcpkg; macOS when asked), by the libraries' own CMake packages and
# CMake's find modules. VM_USE_PKG_CONFIG picks the way. The MinGW build
# (scripts/windows/) finds its sysroot's libraries with pkg-config, as on Linux.

if(WIN32 AND NOT MINGW)
  set(vm_pkg_config_default OFF)
else()
  set(vm_pkg_config_default ON)
endif()
option(VM_USE_PKG_CONFIG "Find the engine's libraries with pkg-config" ${vm_pkg_config_default})

# vm::<name> standing for the first of `candidates` that is a target.
function(vm_alias name)
  foreach(candidate ${ARGN})
    if(TARGET ${candidate})
      add_library(vm_dep_${name} INTERFACE)
      target_link_libraries(vm_dep_${name} INTERFACE ${candidate})
      add_library(vm::${name} ALIAS vm_dep_${name})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "None of ${ARGN} was found for ${name}")
endfunction()

if(VM_USE_PKG_CONFIG)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
  pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
  pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  vm_alias(zip PkgConfig::LIBZIP)
  vm_alias(xml2 PkgConfig::LIBXML2)
  vm_alias(qpdf PkgConfig::QPDF)
  vm_alias(turbojpeg PkgConfig::TURBOJPEG)
  vm_alias(jpeg PkgConfig::LIBJPEG)
  vm_alias(deflate PkgConfig::LIBDEFLATE)
  vm_alias(openjp2 PkgConfig::OPENJP2)
  vm_alias(webp PkgConfig::LIBWEBP)
  vm_alias(archive PkgConfig::LIBARCHIVE)
else()
  find_package(libzip CONFIG REQUIRED)
  find_package(LibXml2 REQUIRED)
  find_package(qpdf CONFIG REQUIRED)
  find_package(libjpeg-turbo CONFIG REQUIRED)
  vm_alias(zip libzip::zip)
  vm_alias(xml2 LibXml2::LibXml2)
  vm_alias(qpdf qpdf::libqpdf qpdf::libqpdf_static)
  vm_alias(turbojpeg libjpeg-turbo::turbojpeg libjpeg-turbo::turbojpeg-static)
  vm_alias(jpeg libjpeg-turbo::jpeg libjpeg-turbo::jpeg-static)
  find_package(OpenJPEG CONFIG REQUIRED)
  vm_alias(openjp2 openjp2 openjp2_static)
  find_package(WebP CONFIG REQUIRED)
  vm_alias(webp WebP::webp)
  # CMake's own find module (LibArchive::LibArchive).
  find_package(LibArchive REQUIRED)
  vm_alias(archive LibArchive::LibArchive)
  # libdeflate's CMake package names its library by how it was built; a
  # system without the package has the library and its header all the same.
  find_package(libdeflate CONFIG QUIET)
  if(TARGET libdeflate::libdeflate_shared OR TARGET libdeflate::libdeflate_static)
    vm_alias(deflate libdeflate::libdeflate_shared libdeflate::libdeflate_static)
  else()
    find_path(VM_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
    find_library(VM_LIBDEFLATE_LIBRARY NAMES deflate libdeflate REQUIRED)
    add_library(vm_libdeflate UNKNOWN IMPORTED)
    set_target_properties(vm_libdeflate PROPERTIES
      IMPORTED_LOCATION ${VM_LIBDEFLATE_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${VM_LIBDEFLATE_INCLUDE})
    vm_alias(deflate vm_libdeflate)
  endif()
endif()
