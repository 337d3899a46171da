# The product's constants, read from the C++ source of the product context so
# that the packaging, the manual pages and the metadata say what the program
# says. Sets:
#   VM_WEBSITE          e.g. https://www.tallowmere.example/ (ends with "/")
#   VM_SUPPORT_ADDRESS  e.g. support@tallowmere.example
#   VM_VENDOR           the maker's name, also the prefix of the user's folders
#   VM_PRODUCT_URL      the product page: VM_WEBSITE + vellumark.html
#   VM_USER_FOLDER      e.g. TallowmereVellumark (settings under ~/.<this>)
#   VM_APPSTREAM_ID     the website's host reversed, e.g. example.tallowmere.vellumark
#   VM_RELEASE_DATE     the date of this version's release, YYYY-MM-DD
#   VM_RELEASE_EPOCH    the same day as seconds since 1970 (SOURCE_DATE_EPOCH)
#   VM_RELEASE_MONTH    the same day as "December 2026", as manual pages date themselves
#   VM_RELEASE_RFC2822  the same day as "Wed, 16 Dec 2026 00:00:00 +0000" (Debian changelog)

# The release date of PROJECT_VERSION; change both together.
set(VM_RELEASE_DATE 2026-12-16)

# Reads the string constant that the product context assigns to `member`,
# written either as `member = QStringLiteral("...")` or as the initializer
# `member(QStringLiteral("..."))`, from the product context's files.
function(vm_product_constant out member)
  set(sources ${PROJECT_SOURCE_DIR}/src/common/product.cpp ${PROJECT_SOURCE_DIR}/src/common/product.h)
  set(pattern "[^A-Za-z0-9_.>]${member}( = |\\()QStringLiteral\\(\"([^\"]*)\"\\)")
  set(values)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "${pattern}")
    foreach(line ${lines})
      string(REGEX MATCH "${pattern}" match "${line}")
      list(APPEND values "${CMAKE_MATCH_2}")
      # A change of the constant configures the build again.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES values)
  list(LENGTH values count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "The product constant '${member}' should be set once in src/common/product.cpp; found: '${values}'")
  endif()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

vm_product_constant(VM_WEBSITE website)
vm_product_constant(VM_SUPPORT_ADDRESS author)
vm_product_constant(VM_VENDOR prefix_path)
vm_product_constant(vm_program_version version)

if(NOT vm_program_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The program says it is version ${vm_program_version}, CMakeLists.txt says ${PROJECT_VERSION}")
endif()
if(NOT VM_WEBSITE MATCHES "^https?://([^/]+)/$")
  message(FATAL_ERROR "The product website '${VM_WEBSITE}' should be an http(s) address ending with '/'")
endif()
set(vm_host "${CMAKE_MATCH_1}")
if(NOT VM_SUPPORT_ADDRESS MATCHES "^[^@ ]+@[^@ ]+$")
  message(FATAL_ERROR "The support address '${VM_SUPPORT_ADDRESS}' is not a mail address")
endif()

set(VM_PRODUCT_URL "${VM_WEBSITE}vellumark.html")
set(VM_USER_FOLDER "${VM_VENDOR}${PROJECT_NAME}")

# www.tallowmere.example -> example.tallowmere.vellumark
string(REGEX REPLACE "^www\\." "" vm_host "${vm_host}")
string(TOLOWER "${vm_host}" vm_host)
string(REPLACE "." ";" vm_labels "${vm_host}")
list(REVERSE vm_labels)
string(REPLACE ";" "." VM_APPSTREAM_ID "${vm_labels}")
string(REPLACE "-" "_" VM_APPSTREAM_ID "${VM_APPSTREAM_ID}")
set(VM_APPSTREAM_ID "${VM_APPSTREAM_ID}.vellumark")

if(NOT VM_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "VM_RELEASE_DATE '${VM_RELEASE_DATE}' is not YYYY-MM-DD")
endif()
set(VM_RELEASE_YEAR "${CMAKE_MATCH_1}")
math(EXPR vm_month "${CMAKE_MATCH_2}")
set(vm_day_text "${CMAKE_MATCH_3}")
math(EXPR vm_day "${CMAKE_MATCH_3}")
# Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days
# inverse), so that no tool of the build machine is asked.
set(vm_y ${VM_RELEASE_YEAR})
if(vm_month LESS_EQUAL 2)
  math(EXPR vm_y "${vm_y} - 1")
endif()
math(EXPR vm_era "${vm_y} / 400")
math(EXPR vm_yoe "${vm_y} - ${vm_era} * 400")
math(EXPR vm_mp "(${vm_month} + 9) % 12")
math(EXPR vm_doy "(153 * ${vm_mp} + 2) / 5 + ${vm_day} - 1")
math(EXPR vm_doe "${vm_yoe} * 365 + ${vm_yoe} / 4 - ${vm_yoe} / 100 + ${vm_doy}")
math(EXPR vm_days "${vm_era} * 146097 + ${vm_doe} - 719468")
math(EXPR VM_RELEASE_EPOCH "${vm_days} * 86400")
math(EXPR vm_weekday "(${vm_days} + 4) % 7")  # 1970-01-01 was a Thursday
set(vm_month_names January February March April May June July August September October November December)
math(EXPR vm_month_index "${vm_month} - 1")
list(GET vm_month_names ${vm_month_index} vm_month_name)
set(VM_RELEASE_MONTH "${vm_month_name} ${VM_RELEASE_YEAR}")
set(vm_weekday_names Sun Mon Tue Wed Thu Fri Sat)
list(GET vm_weekday_names ${vm_weekday} vm_weekday_name)
string(SUBSTRING "${vm_month_name}" 0 3 vm_month_abbr)
set(VM_RELEASE_RFC2822 "${vm_weekday_name}, ${vm_day_text} ${vm_month_abbr} ${VM_RELEASE_YEAR} 00:00:00 +0000")
