drev_bench(engine_server_world_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_world_bench.cpp
  DEPS drev_server drev_game_server drev_test_support)
