# Copies the Python files of SOURCE into DESTINATION, dropping Python files that SOURCE no
# longer has; compiled modules in DESTINATION are left alone.
file(GLOB_RECURSE stale RELATIVE ${DESTINATION} ${DESTINATION}/*.py ${DESTINATION}/*.pyi ${DESTINATION}/py.typed)
foreach(file ${stale})
  if(NOT EXISTS ${SOURCE}/${file})
    file(REMOVE ${DESTINATION}/${file})
  endif()
endforeach()
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.py ${SOURCE}/*.pyi ${SOURCE}/py.typed)
foreach(file ${sources})
  configure_file(${SOURCE}/${file} ${DESTINATION}/${file} COPYONLY)
endforeach()
