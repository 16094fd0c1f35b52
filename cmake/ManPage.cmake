# Manual pages. The command line's is made by help2man from the program's own
# --help, so it lists exactly the options the parser accepts.
set(quelt_help2man OFF)
if(QUELT_MANPAGE STREQUAL "AUTO")
  # A cross build cannot run the program, and a sanitizer build is not installed.
  if(UNIX AND NOT CMAKE_CROSSCOMPILING AND NOT QUELT_SANITIZE)
    find_program(HELP2MAN help2man)
    if(HELP2MAN)
      set(quelt_help2man ON)
    endif()
  endif()
elseif(QUELT_MANPAGE)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "QUELT_MANPAGE=ON runs the program at build time, which a cross build cannot")
  endif()
  find_program(HELP2MAN help2man REQUIRED)
  set(quelt_help2man ON)
endif()

# Compresses a manual page as Debian wants it (-9, no time stamp) and installs it.
function(quelt_install_manpage page)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/manpage/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${page}
    VERBATIM)
  add_custom_target(manpage-${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
