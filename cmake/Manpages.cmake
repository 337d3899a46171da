# Manual pages of vellumark and vellumark-convert, built into man/ of the
# build folder and installed compressed under share/man/man1.
#
# vellumark-convert(1) is made by help2man from the program's own --help and
# --version output, merged with packaging/man/vellumark-convert.h2m.in, so
# that an option added to the program appears on its page at the next build.
# vellumark(1) has no options to take from the program and is written out in
# packaging/man/vellumark.1.in. The product's constants and the release are
# filled into both from cmake/ProductConstants.cmake.

if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING OR NOT TARGET vellumark-convert)
  return()
endif()

find_program(VM_HELP2MAN help2man)
find_program(VM_GZIP gzip)
if(NOT VM_HELP2MAN OR NOT VM_GZIP)
  message(FATAL_ERROR "The manual pages need help2man and gzip (scripts/install-deps.sh installs them)")
endif()

set(VM_MAN_DIR ${PROJECT_BINARY_DIR}/man)
configure_file(${PROJECT_SOURCE_DIR}/packaging/man/vellumark-convert.h2m.in ${VM_MAN_DIR}/vellumark-convert.h2m @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/man/vellumark.1.in ${VM_MAN_DIR}/vellumark.1 @ONLY)

# help2man dates the page from SOURCE_DATE_EPOCH: the release, not the day
# of the build. The C locale keeps the program's output and the date English.
add_custom_command(
  OUTPUT ${VM_MAN_DIR}/vellumark-convert.1
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${VM_RELEASE_EPOCH}
          ${VM_HELP2MAN} --no-info --section=1 --include=${VM_MAN_DIR}/vellumark-convert.h2m
          --output=${VM_MAN_DIR}/vellumark-convert.1 $<TARGET_FILE:vellumark-convert>
  DEPENDS vellumark-convert ${VM_MAN_DIR}/vellumark-convert.h2m
  COMMENT "Writing the manual page of vellumark-convert"
  VERBATIM)

set(VM_MAN_PAGES)
foreach(page vellumark vellumark-convert)
  # -n: no name or time stamp in the compressed file, so that equal pages
  # give equal files.
  add_custom_command(
    OUTPUT ${VM_MAN_DIR}/${page}.1.gz
    COMMAND ${VM_GZIP} -9 -n -k -f ${VM_MAN_DIR}/${page}.1
    DEPENDS ${VM_MAN_DIR}/${page}.1
    VERBATIM)
  list(APPEND VM_MAN_PAGES ${VM_MAN_DIR}/${page}.1.gz)
endforeach()
add_custom_target(vellumark_man ALL DEPENDS ${VM_MAN_PAGES})

install(FILES ${VM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
