# Run by cpack before it packs: the tools that find the package's library
# dependencies must be there, or the package would be made without them.
foreach(tool dpkg-shlibdeps file)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "${tool} is missing: the package would have no library dependencies "
                        "(Debian: apt-get install dpkg-dev file)")
  endif()
endforeach()
