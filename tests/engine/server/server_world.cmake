# Tests of the server world (console store, routing queues, replication, saves).
drev_test(engine_server_world_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/server_console_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_message_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_shell_host_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/obj_rep_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/object_save_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_world_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spatial_query_test.cpp
    $<TARGET_OBJECTS:drev_alloc_operators>
  DEPS drev_server drev_game_server drev_test_support Threads::Threads)

# VORLEN_AI_DORMANCY is read once per process: a binary of its own runs with it set.
drev_test(engine_server_dormancy_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dormancy_switch_test.cpp
  DEPS drev_server drev_game_server drev_test_support
  ENV VORLEN_AI_DORMANCY=1)

# Spatial queries over the real collision layer.
if(TARGET drev_server_collision)
  drev_test(engine_server_collision_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/spatial_query_collision_test.cpp $<TARGET_OBJECTS:drev_alloc_operators>
    DEPS drev_server_collision drev_test_support)
endif()
