# libjpeg (libjpeg-turbo), for JPEG pages. Linux builds use the system's
# library; the Windows build links a static copy built from libjpeg-turbo's
# source package by tools/fetch-sources.sh (VXTIFF_JPEG_PREFIX: its install
# tree). Without it, JPEG pages stay unknown to the module, as before.
set(VXTIFF_HAVE_JPEG 0)
if(WIN32)
  set(VXTIFF_JPEG_PREFIX "" CACHE PATH "a static libjpeg-turbo built for Windows")
  if(VXTIFF_JPEG_PREFIX AND EXISTS "${VXTIFF_JPEG_PREFIX}/include/jpeglib.h")
    add_library(vxjpeg STATIC IMPORTED)
    set_target_properties(vxjpeg PROPERTIES IMPORTED_LOCATION "${VXTIFF_JPEG_PREFIX}/lib/libjpeg.a"
                                            INTERFACE_INCLUDE_DIRECTORIES "${VXTIFF_JPEG_PREFIX}/include")
    set(VXTIFF_HAVE_JPEG 1)
  else()
    message(WARNING "libjpeg for Windows not found: this build loads no JPEG pages")
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
  add_library(vxjpeg INTERFACE)
  target_link_libraries(vxjpeg INTERFACE PkgConfig::LIBJPEG)
  set(VXTIFF_HAVE_JPEG 1)
endif()
