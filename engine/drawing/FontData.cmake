# tovel_fontdata: standard-font metrics, encodings, glyph names and code pages (tables only).
# The *Data.cpp and StandardFontWidths.cpp tables are written by scripts/gen/gen_fontdata.py.
add_library(tovel_fontdata STATIC
  ${CMAKE_CURRENT_LIST_DIR}/StandardFonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Encodings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StandardFontWidths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LatinEncodingData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphListData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePageData.cpp)
target_include_directories(tovel_fontdata PUBLIC ${PROJECT_SOURCE_DIR}/engine)
# Reads names and differences with the object layer's character classes and name decoding.
target_link_libraries(tovel_fontdata PUBLIC tovel_objects)
