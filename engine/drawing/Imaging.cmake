# tovel_imaging: raster picture decoding for image resources (no PDF objects, so it can be
# fuzzed and tested alone): format detection, the JPEG marker scan, PNG (libpng), GIF (giflib),
# TIFF (libtiff) and BMP.
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(ZLIB REQUIRED)

add_library(tovel_imaging STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImageDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PngImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GifImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiffImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BmpImage.cpp)
target_include_directories(tovel_imaging PUBLIC ${PROJECT_SOURCE_DIR}/engine)
target_link_libraries(tovel_imaging PRIVATE PNG::PNG GIF::GIF TIFF::TIFF ZLIB::ZLIB)
