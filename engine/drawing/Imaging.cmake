# tovel_imaging: raster picture decoding for image resources (no PDF objects, so it can be
# fuzzed and tested alone): format detection, the JPEG marker scan, PNG (libpng), GIF (giflib),
# TIFF (libtiff) and BMP; the metafile players (EMF our own, WMF over libwmf's light library)
# and the raster device that paints metafiles for the rasterising route.
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WMF REQUIRED libwmf)
find_library(WMFLITE_LIBRARY NAMES wmflite REQUIRED)

add_library(tovel_imaging STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImageDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PngImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GifImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiffImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BmpImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Metafile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmfPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WmfPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetafileRaster.cpp)
target_include_directories(tovel_imaging PUBLIC ${PROJECT_SOURCE_DIR}/engine)
target_include_directories(tovel_imaging PRIVATE ${WMF_INCLUDE_DIRS})
# Code pages (tovel_fontdata) read the 8-bit text of metafiles.
target_link_libraries(tovel_imaging PRIVATE PNG::PNG GIF::GIF TIFF::TIFF ZLIB::ZLIB ${WMFLITE_LIBRARY} tovel_fontdata)
