tovel_add_test(drawing_truetype_test ${CMAKE_CURRENT_LIST_DIR}/truetype_test.cpp LIBS tovel_truetype)
