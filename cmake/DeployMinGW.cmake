# Run on install by the MinGW build (cmake/Deploy.cmake): copies into bin/
# every library that the programs and Qt's plugins load, found in
# VM_DEPLOY_DLL_DIRS, the libraries' own libraries with them. Windows'
# libraries, found in none of those folders, stay out.
#   VM_DEPLOY_PROGRAMS  VM_DEPLOY_PLUGINS  VM_DEPLOY_DLL_DIRS  VM_DEPLOY_OBJDUMP  VM_DEPLOY_BIN

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${VM_DEPLOY_OBJDUMP}")

# The folders' libraries by lower-case name: the programs name them in any
# case (Qt6Core.dll), the lookup on this file system is exact.
set(vm_known)
foreach(dir ${VM_DEPLOY_DLL_DIRS})
  file(GLOB dlls ${dir}/*.dll ${dir}/*.DLL)
  foreach(dll ${dlls})
    get_filename_component(name ${dll} NAME)
    string(TOLOWER ${name} lower)
    if(NOT DEFINED vm_dll_${lower})
      set(vm_dll_${lower} ${dll})
    endif()
  endforeach()
endforeach()

set(libraries)
set(resolved)
foreach(round RANGE 8)
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${VM_DEPLOY_PROGRAMS}
    MODULES ${VM_DEPLOY_PLUGINS}
    LIBRARIES ${libraries}
    DIRECTORIES ${VM_DEPLOY_DLL_DIRS}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
  set(added FALSE)
  set(system)
  foreach(name ${unresolved})
    string(TOLOWER ${name} lower)
    if(DEFINED vm_dll_${lower})
      list(FIND libraries "${vm_dll_${lower}}" at)
      if(at EQUAL -1)
        list(APPEND libraries ${vm_dll_${lower}})
        set(added TRUE)
      endif()
    else()
      list(APPEND system ${name})
    endif()
  endforeach()
  if(NOT added)
    break()
  endif()
endforeach()
list(APPEND resolved ${libraries})
list(REMOVE_DUPLICATES resolved)
message(STATUS "Windows' own libraries, left out: ${system}")
file(INSTALL ${resolved} DESTINATION "${VM_DEPLOY_BIN}")
