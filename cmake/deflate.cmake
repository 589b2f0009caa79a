# libdeflate, for Deflate pages. Linux builds use the system's library; the
# Windows build compiles a static copy into vxtiff.dll from libdeflate's
# source package (tools/fetch-sources.sh puts it in VXTIFF_DEFLATE_SOURCE).
# Without it, Deflate pages stay unknown to the module, as before.
set(VXTIFF_HAVE_DEFLATE 0)
if(WIN32)
  set(VXTIFF_DEFLATE_SOURCE "" CACHE PATH "libdeflate's source tree, for the Windows build")
  if(VXTIFF_DEFLATE_SOURCE AND EXISTS "${VXTIFF_DEFLATE_SOURCE}/libdeflate.h")
    file(GLOB deflate_sources ${VXTIFF_DEFLATE_SOURCE}/lib/*.c ${VXTIFF_DEFLATE_SOURCE}/lib/x86/*.c)
    add_library(vxdeflate STATIC ${deflate_sources})
    target_include_directories(vxdeflate PUBLIC ${VXTIFF_DEFLATE_SOURCE})
    target_compile_options(vxdeflate PRIVATE -O2 -w)
    set(VXTIFF_HAVE_DEFLATE 1)
  else()
    message(WARNING "libdeflate's source not found: this build loads no Deflate pages")
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(vxdeflate INTERFACE)
  target_link_libraries(vxdeflate INTERFACE PkgConfig::LIBDEFLATE)
  set(VXTIFF_HAVE_DEFLATE 1)
endif()
