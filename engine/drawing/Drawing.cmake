# tovel_drawing: the painter, text, and font and image resources.
add_library(tovel_drawing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DrawingState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StandardFontResource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrueTypeFontResource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageResource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetafileForm.cpp)
target_include_directories(tovel_drawing PUBLIC ${PROJECT_SOURCE_DIR}/engine)
find_package(Freetype REQUIRED)
target_link_libraries(tovel_drawing PUBLIC tovel_document PRIVATE tovel_fontdata tovel_truetype tovel_imaging Freetype::Freetype)
