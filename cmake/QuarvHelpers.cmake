# Warnings for our own code only; third-party headers come in as system includes.
function(quarv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Our sources of a folder: every *.cpp, with the files of the other platform
# (*_linux.cpp, *_win.cpp) left out.
function(quarv_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(kept)
  foreach(f ${all})
    if(f MATCHES "_(linux|win)\\.cpp$" AND NOT f MATCHES "_${QUARV_PLATFORM}\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${f})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
