# The Objective-C faces are Objective-C++ (.mm) compiled by GCC against
# GNUstep Foundation, with manual retain/release.
# GCC's Objective-C++ front end (gobjc++) matches GNUstep's runtime headers;
# use the same compiler as for C++ unless one was chosen explicitly.
if(NOT CMAKE_OBJCXX_COMPILER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})
endif()
enable_language(OBJCXX)
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags
  OUTPUT_VARIABLE _gs_objc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${GNUSTEP_CONFIG} --base-libs
  OUTPUT_VARIABLE _gs_base_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_gs_objc_flags UNIX_COMMAND "${_gs_objc_flags}")
separate_arguments(_gs_base_libs UNIX_COMMAND "${_gs_base_libs}")
# Keep the defines, include paths and runtime flags; drop the make-style
# dependency flags and the optimisation level, which CMake owns.
set(VORN_OBJC_FLAGS "")
foreach(f IN LISTS _gs_objc_flags)
  if(f MATCHES "^-(MMD|MP|O[0-9s]?|g|Wall|I\\.)$")
    continue()
  endif()
  # Foundation's headers are system headers: their warnings are not ours.
  if(f MATCHES "^-I(.+)$")
    list(APPEND VORN_OBJC_FLAGS -isystem ${CMAKE_MATCH_1})
    continue()
  endif()
  list(APPEND VORN_OBJC_FLAGS ${f})
endforeach()
set(VORN_OBJC_LIBS ${_gs_base_libs})
set(CMAKE_OBJCXX_STANDARD 17)
set(CMAKE_OBJCXX_EXTENSIONS OFF)
