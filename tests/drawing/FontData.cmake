# Font data tables: widths, encodings, glyph names and code pages.
tovel_add_test(drawing_fontdata_test ${CMAKE_CURRENT_LIST_DIR}/fontdata_test.cpp LIBS tovel_fontdata)
