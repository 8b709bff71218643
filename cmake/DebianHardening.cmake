# Adds the hardening flags that dpkg-buildflags gives with hardening=+all to
# every compile and link. Its optimisation, debugging and path-mapping flags
# are left out: the build type and the project's own mapping decide those.
# Stack clash and control-flow protection come with hardening=+all only from
# dpkg 1.22 (Debian 13) on; where it gives neither they are added here, as
# far as the compiler takes them for this machine. (On Debian 12 the
# control-flow property does not reach the program all the same: the C
# library's start files lack it.)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) gives the hardening flags; "
                      "install it, or configure with -DKAVRO_HARDEN=OFF")
endif()

function(kavro_buildflags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_BUILD_OPTIONS=
            ${DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O|ffile-prefix-map=|fdebug-prefix-map=)")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kavro_buildflags(CPPFLAGS cppflags)
kavro_buildflags(CXXFLAGS cxxflags)
kavro_buildflags(LDFLAGS ldflags)
include(CheckCXXCompilerFlag)
foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KAVRO_HAVE${flag}" have)
  if(NOT "${cxxflags}" MATCHES "${flag}")
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND cxxflags ${flag})
    endif()
  endif()
endforeach()
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
set(hardening ${cppflags} ${cxxflags} ${ldflags})
list(JOIN hardening " " hardening)
message(STATUS "Hardening: ${hardening}")
