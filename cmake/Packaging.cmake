# Installable packages, made by CPack from the files of `cmake --install`:
#   cpack --config <build>/CPackConfig.cmake -G DEB        (Debian, Ubuntu)
#   cpack --config <build>/CPackConfig.cmake -G NSIS       (Windows installer)
#   cpack --config <build>/CPackConfig.cmake -G DragNDrop  (macOS disk image)
# (scripts/package.sh does the whole job on Debian and Ubuntu.)
#
# The settings every generator reads come first; each generator then has a
# block of its own below, and CPACK_GENERATOR lists the generators of the
# platform that is built on.

set(CPACK_PACKAGE_NAME vellumark)
set(CPACK_PACKAGE_VENDOR "${VM_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VM_VENDOR} <${VM_SUPPORT_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VM_PRODUCT_URL}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${PROJECT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn picture EPUB books into PDF files")
# Lines of at most 79 characters, as Debian's package tools show them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Vellumark turns EPUB books whose pages are pictures (comics, manga, scans,
fixed-layout books), or whose pages show PDF page files, into one PDF file
per book, without loss of picture quality.

The window program, vellumark, lists the books added with its Add button or
dropped on its window, with their covers, titles and authors, and converts
them all into a chosen folder. The command-line converter, vellumark-convert,
does the same for one book or a batch.]=])
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR)

# Debian and Ubuntu ----------------------------------------------------------
if(UNIX AND NOT APPLE)
  list(APPEND CPACK_GENERATOR DEB)
  # vellumark_<version>_<architecture>.deb, the architecture as dpkg names it.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VM_PRODUCT_URL}")
  # Depends: the packages of the libraries that the programs load.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's own Japanese texts (standard buttons, file dialogs).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
  # The window in Japanese needs a Japanese font, which a Japanese desktop
  # has; elsewhere it shows boxes for the Japanese characters.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk | fonts-ipafont-gothic")
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebStrip.cmake)

  # What Debian asks of every package: its copyright and its changelog under
  # /usr/share/doc/<package>.
  set(vm_doc_dir ${PROJECT_BINARY_DIR}/packaging/doc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${vm_doc_dir}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${vm_doc_dir}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${vm_doc_dir}/changelog.gz
    COMMAND gzip -9 -n -k -f ${vm_doc_dir}/changelog
    DEPENDS ${vm_doc_dir}/changelog
    VERBATIM)
  add_custom_target(vellumark_changelog ALL DEPENDS ${vm_doc_dir}/changelog.gz)
  install(FILES ${vm_doc_dir}/copyright ${vm_doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
endif()

# Windows: an installer made by NSIS -------------------------------------------
# It installs into Program Files\Vellumark (bin\ holds the programs with Qt
# and the other libraries, deployed by cmake/Deploy.cmake), adds the window
# program to the Start menu and the desktop, and registers an uninstaller.
if(WIN32)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_PACKAGE_NAME "${VM_VENDOR} Vellumark")
  set(CPACK_NSIS_DISPLAY_NAME "${VM_VENDOR} Vellumark ${PROJECT_VERSION}")
  set(CPACK_NSIS_PUBLISHER "${VM_VENDOR}")
  set(CPACK_NSIS_URL_INFO_ABOUT "${VM_PRODUCT_URL}")
  set(CPACK_NSIS_CONTACT "${VM_SUPPORT_ADDRESS}")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/images/product.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/images/product.ico)
  # Written into CPackConfig.cmake and read again: the backslash twice over.
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\vellumark.exe")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
  set(CPACK_PACKAGE_EXECUTABLES vellumark "${VM_VENDOR} Vellumark")
  set(CPACK_CREATE_DESKTOP_LINKS vellumark)
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN vellumark.exe)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
  # vellumark-1.0.1.44-win64.exe
  set(CPACK_PACKAGE_FILE_NAME "vellumark-${PROJECT_VERSION}-win64")
endif()

# macOS: a disk image to drag the app from -----------------------------------
# Vellumark.app (deployed by cmake/Deploy.cmake) beside a link to the
# Applications folder.
if(APPLE)
  list(APPEND CPACK_GENERATOR DragNDrop)
  set(CPACK_DMG_VOLUME_NAME "Vellumark ${PROJECT_VERSION}")
  set(CPACK_DMG_FORMAT UDZO)
  # Named by the architectures it runs on: vellumark-1.0.1.44-macos-arm64.dmg
  # or -x86_64.dmg (a build for the Mac's own CPU), -universal.dmg when
  # CMAKE_OSX_ARCHITECTURES names both (arm64;x86_64).
  set(vm_archs ${CMAKE_OSX_ARCHITECTURES})
  if(NOT vm_archs)
    set(vm_archs ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  list(REMOVE_DUPLICATES vm_archs)
  list(LENGTH vm_archs vm_arch_count)
  if(vm_arch_count GREATER 1)
    set(vm_arch universal)
  else()
    set(vm_arch ${vm_archs})
  endif()
  set(CPACK_PACKAGE_FILE_NAME "vellumark-${PROJECT_VERSION}-macos-${vm_arch}")
  # The deployment (cmake/Deploy.cmake) strips the libraries it copies and
  # then signs the whole bundle; stripping anything after that would break
  # the signatures, so CPack strips nothing here.
  set(CPACK_STRIP_FILES OFF)
endif()

include(CPack)
