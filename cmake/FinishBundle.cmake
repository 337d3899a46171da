# Finishes the deployed app bundle, after macdeployqt has copied Qt and the
# other libraries into it (run by the deployment script that
# cmake/Deploy.cmake writes; the test suite runs it on a made-up bundle):
#
#  1. Qt's own Japanese texts (qtbase_ja.qm: the application menu, the
#     standard buttons) go to Contents/Resources/translations, and qt.conf
#     makes QLibraryInfo::TranslationsPath point there: macdeployqt copies
#     no translations and writes a qt.conf without that path.
#  2. Everything is signed again. macdeployqt rewrites the load commands of
#     every library it copies and strips them, which breaks their
#     signatures, and an Apple Silicon Mac runs no code whose signature is
#     broken. Inner code first, as codesign wants it: the libraries and
#     frameworks, the plugins, the command-line converter, then the bundle,
#     whose signature seals all of them.
#
# Variables (cmake -D...):
#   VM_BUNDLE          the .app folder
#   VM_QT_TRANSLATIONS Qt's translations folder (QT6_INSTALL_TRANSLATIONS)
#   VM_SIGN_IDENTITY   "-" (ad hoc, the default) or a signing identity
#   VM_ENTITLEMENTS    the bundle's entitlements file
#   VM_CONVERTER       the converter's file name in Contents/MacOS
#   VM_CONVERTER_ID    the converter's signing identifier
#   VM_CODESIGN        the codesign program (default: codesign)
#   VM_MINIMUM_MACOS   LSMinimumSystemVersion: a library built for a newer
#                      macOS (Homebrew's are built for the Mac they are on)
#                      is named in a warning
#   VM_VTOOL           the vtool program (default: vtool, when there is one)

foreach(var VM_BUNDLE VM_ENTITLEMENTS VM_CONVERTER VM_CONVERTER_ID)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "FinishBundle.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${VM_BUNDLE}/Contents/MacOS")
  message(FATAL_ERROR "FinishBundle.cmake: ${VM_BUNDLE} is not an app bundle")
endif()
if(NOT VM_SIGN_IDENTITY)
  set(VM_SIGN_IDENTITY -)
endif()
if(NOT VM_CODESIGN)
  set(VM_CODESIGN codesign)
endif()

# 1. Qt's translations ------------------------------------------------------
set(vm_resources "${VM_BUNDLE}/Contents/Resources")
file(MAKE_DIRECTORY "${vm_resources}/translations")
foreach(qm qtbase_ja.qm)
  if(EXISTS "${VM_QT_TRANSLATIONS}/${qm}")
    file(COPY "${VM_QT_TRANSLATIONS}/${qm}" DESTINATION "${vm_resources}/translations")
  else()
    message(WARNING "${VM_QT_TRANSLATIONS}/${qm} does not exist: Qt's own texts stay in English")
  endif()
endforeach()
# Paths in qt.conf count from Contents/ in an app bundle.
set(vm_qt_conf "${vm_resources}/qt.conf")
set(vm_conf "")
if(EXISTS "${vm_qt_conf}")
  file(READ "${vm_qt_conf}" vm_conf)
endif()
if(NOT vm_conf MATCHES "(^|\n)[ \t]*Translations[ \t]*=")
  # macdeployqt writes a [Paths] group alone; a line added at the end
  # belongs to it.
  if(NOT vm_conf MATCHES "\\[Paths\\]")
    string(APPEND vm_conf "[Paths]\n")
  elseif(NOT vm_conf MATCHES "\n$")
    string(APPEND vm_conf "\n")
  endif()
  string(APPEND vm_conf "Translations = Resources/translations\n")
  file(WRITE "${vm_qt_conf}" "${vm_conf}")
endif()

# 2. Signing ----------------------------------------------------------------
# Ad hoc ("-"): enough for the Mac that it was made on, and for others once
# the user allows it (README). With an identity (a release): the hardened
# runtime and a secure timestamp, which notarisation asks for.
set(vm_sign "${VM_CODESIGN}" --force --sign "${VM_SIGN_IDENTITY}")
if(VM_SIGN_IDENTITY STREQUAL "-")
  list(APPEND vm_sign --timestamp=none)
else()
  list(APPEND vm_sign --timestamp --options runtime)
endif()

function(vm_codesign)
  execute_process(COMMAND ${vm_sign} ${ARGN} RESULT_VARIABLE result)
  if(result)
    list(GET ARGN -1 what)
    message(FATAL_ERROR "codesign failed on ${what}: ${result}")
  endif()
endfunction()

set(vm_contents "${VM_BUNDLE}/Contents")
file(GLOB vm_libraries LIST_DIRECTORIES false "${vm_contents}/Frameworks/*.dylib")
file(GLOB vm_frameworks LIST_DIRECTORIES true "${vm_contents}/Frameworks/*.framework")
file(GLOB_RECURSE vm_plugins LIST_DIRECTORIES false "${vm_contents}/PlugIns/*.dylib")
list(SORT vm_libraries)
list(SORT vm_frameworks)
list(SORT vm_plugins)
foreach(code IN LISTS vm_libraries vm_frameworks vm_plugins)
  vm_codesign("${code}")
endforeach()

# The oldest macOS that each piece of code was built for (its minos; the
# largest of a universal file's), against the bundle's minimum.
if(VM_MINIMUM_MACOS)
  if(NOT VM_VTOOL)
    find_program(VM_VTOOL vtool)
  endif()
  if(VM_VTOOL)
    set(vm_newer)
    set(vm_binaries ${vm_libraries} ${vm_plugins})
    foreach(framework IN LISTS vm_frameworks)
      get_filename_component(name "${framework}" NAME_WE)
      list(APPEND vm_binaries "${framework}/Versions/A/${name}")
    endforeach()
    file(GLOB vm_programs LIST_DIRECTORIES false "${vm_contents}/MacOS/*")
    foreach(binary IN LISTS vm_binaries vm_programs)
      if(NOT EXISTS "${binary}")
        continue()
      endif()
      execute_process(COMMAND "${VM_VTOOL}" -show-build "${binary}" OUTPUT_VARIABLE shown ERROR_QUIET)
      string(REGEX MATCHALL "minos[ \t]+[0-9.]+" lines "${shown}")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "minos[ \t]+" "" minos "${line}")
        if(minos VERSION_GREATER VM_MINIMUM_MACOS)
          file(RELATIVE_PATH name "${VM_BUNDLE}" "${binary}")
          list(APPEND vm_newer "${name} (${minos})")
          break()
        endif()
      endforeach()
    endforeach()
    if(vm_newer)
      list(JOIN vm_newer "\n  " vm_newer)
      message(WARNING "The bundle says it runs on macOS ${VM_MINIMUM_MACOS} (LSMinimumSystemVersion), "
                      "but this code was built for a newer macOS and will not load there:\n  ${vm_newer}\n"
                      "Build them for ${VM_MINIMUM_MACOS}, or configure with -DCMAKE_OSX_DEPLOYMENT_TARGET= the newest of these.")
    endif()
  endif()
endif()
if(EXISTS "${vm_contents}/MacOS/${VM_CONVERTER}")
  # Nested code of its own: it sends no Apple events, so it gets no
  # entitlements.
  vm_codesign(--identifier "${VM_CONVERTER_ID}" "${vm_contents}/MacOS/${VM_CONVERTER}")
endif()
# The bundle last, with the entitlements: the hardened runtime lets the
# Finder be asked to reveal a file only with the Apple-events one.
vm_codesign(--entitlements "${VM_ENTITLEMENTS}" "${VM_BUNDLE}")
execute_process(COMMAND "${VM_CODESIGN}" --verify --deep --strict "${VM_BUNDLE}" RESULT_VARIABLE vm_verified)
if(vm_verified)
  message(FATAL_ERROR "codesign --verify refuses ${VM_BUNDLE}: ${vm_verified}")
endif()
message(STATUS "Signed ${VM_BUNDLE} (identity ${VM_SIGN_IDENTITY})")
