# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of a package,
# before they are packed: the programs of a Debian package lose the compiler's
# .comment and .note sections as well, as Debian strips its own packages.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(vm_strip strip REQUIRED)
file(GLOB vm_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${vm_programs})
  execute_process(
    COMMAND ${vm_strip} --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
