# cmake -DFROM=<program> -DTO=<path> -P link_program.cmake: TO becomes a hard link of FROM (a
# copy where the file system refuses the link), replacing what was there.
file(REMOVE "${TO}")
get_filename_component(folder "${TO}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(CREATE_LINK "${FROM}" "${TO}" COPY_ON_ERROR)
