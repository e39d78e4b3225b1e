# The server world: console store and input bindings, message routing, replication,
# world loading, the server tick, the client-shell host and object save files.
target_sources(drev_server PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/server_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_console_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_message_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_shell_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_rep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_restore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_tick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky.cpp
)
target_link_libraries(drev_server PUBLIC drev_assets)
