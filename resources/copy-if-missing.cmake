# Puts a database at DST unless one is there already: a user's file is never
# overwritten. Quiet when the source is absent (a checkout without fixtures).
if(EXISTS "${DST}" OR NOT EXISTS "${SRC}")
  return()
endif()
get_filename_component(dir "${DST}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${SRC}" "${DST}")
# The shared fixtures are read-only; the demo copy must be writable.
file(CHMOD "${DST}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
