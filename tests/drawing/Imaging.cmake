# Image resources: decoders against ImageMagick, XObjects against pdfimages and qpdf, placement
# against pdftoppm renderings.
find_package(ZLIB REQUIRED)
tovel_add_test(drawing_image_test
  ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
  LIBS tovel_drawing tovel_facade tovel_imaging tovel_fontdata tovel_truetype ZLIB::ZLIB)
target_include_directories(drawing_image_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/document)
# Metafiles: Inkscape's EMF and WMF of an SVG against Inkscape's rendering of the SVG, hand-built
# EMF records, the rasterising route, hostile records.
tovel_add_test(drawing_metafile_test
  ${CMAKE_CURRENT_LIST_DIR}/metafile_test.cpp
  LIBS tovel_drawing tovel_facade tovel_imaging tovel_fontdata tovel_truetype)
target_include_directories(drawing_metafile_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/document)
