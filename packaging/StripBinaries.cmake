# Run by CPack on the staged tree before packing: strips the programs the way
# dh_strip does, debugging symbols and the compilers' .comment and .note
# sections too (plain stripping keeps those).
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(
      COMMAND "${CPACK_STRIP_PROGRAM}" --remove-section=.comment --remove-section=.note "${_file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
