# tovel_truetype: TrueType files, installed fonts (fontconfig, FreeType) and
# subsets (HarfBuzz's hb-subset).
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HB REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)

add_library(tovel_truetype STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TrueTypeParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontSubset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstalledFont.cpp)
target_include_directories(tovel_truetype PUBLIC ${PROJECT_SOURCE_DIR}/engine)
target_link_libraries(tovel_truetype PRIVATE Freetype::Freetype Fontconfig::Fontconfig PkgConfig::HB)
