# The Linux wheels' modules, loadable on glibc 2.28 and later (manylinux_2_28: RHEL 8 and its
# rebuilds), compiled by this machine's GCC like every other build, so that each value is the
# build's.  scripts/wheels.sh gives ZELVIX_GLIBC_STUBS, a folder of glibc 2.28's link stubs (as
# zig makes them for its own links): linked against them instead of this system's C library, a
# module cannot ask for a symbol newer than 2.28, whatever the headers here are.  GCC's C++
# runtime goes in statically (RHEL 8's libstdc++ is GCC 8's), and so do libgcc's complex
# multiplication and division, so that these are the build's and not the system libgcc_s' on
# every machine; the symbols of both stay hidden.  cmake/glibc_2_28.c gives the three calls that
# runtime makes to a newer glibc.
set(ZELVIX_GLIBC_STUBS "" CACHE PATH "Folder of glibc 2.28's link stubs for the manylinux_2_28 wheels (empty: link against this system's C library)")
if(ZELVIX_GLIBC_STUBS)
  enable_language(C)
  message(STATUS "zelvix: the modules linked against the glibc 2.28 stubs in ${ZELVIX_GLIBC_STUBS}")
endif()

# Called once the modules exist; nothing without ZELVIX_GLIBC_STUBS.
function(zelvix_link_modules_for_glibc_2_28)
  if(NOT ZELVIX_GLIBC_STUBS)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(module _zelvix _engine)
    target_sources(${module} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/glibc_2_28.c)
    # -L first: -lc and -lm find the stubs' libc.so and libm.so before the system's.  The
    # complex products and quotients are called only by the code that link-time optimisation
    # makes, after the libraries were read: asked for from the start, they come from libgcc.
    target_link_options(${module} PRIVATE -L${ZELVIX_GLIBC_STUBS} -static-libstdc++ -Wl,--exclude-libs,ALL
                        -Wl,--undefined=__muldc3 -Wl,--undefined=__divdc3)
    # libgcc before the driver's own -lgcc_s; the loader and libpthread, apart in 2.28.
    target_link_libraries(${module} PRIVATE ${libgcc} ${ZELVIX_GLIBC_STUBS}/libpthread.so.0
                          ${ZELVIX_GLIBC_STUBS}/libld.so.2 ${ZELVIX_GLIBC_STUBS}/libc_nonshared.a)
  endforeach()
endfunction()
