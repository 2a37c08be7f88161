# Warnings every target of the project is built with.
set(VORN_WARNINGS -Wall -Wextra)
function(vorn_target_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${VORN_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:${VORN_WARNINGS}>
    $<$<COMPILE_LANGUAGE:OBJCXX>:${VORN_WARNINGS}>)
endfunction()
