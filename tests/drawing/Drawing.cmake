# Painter, text, fonts and the facade's drawing calls, checked with qpdf, pdftotext, pdffonts
# and pdftoppm.
tovel_add_test(drawing_test
  ${CMAKE_CURRENT_LIST_DIR}/painter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawing_oracle_test.cpp
  LIBS tovel_drawing tovel_facade tovel_fontdata tovel_truetype)
target_include_directories(drawing_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/document)
