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
  ${CMAKE_CURRENT_LIST_DIR}/spatial_query.cpp
)
target_link_libraries(drev_server PUBLIC drev_assets)

# The binding of the collision layer to the seams of the engine server. The collision
# layer links the engine server, so the binding is a small library of its own.
drev_component_enabled(world drev_server_collision_on)
if(drev_server_collision_on)
  drev_library(drev_server_collision
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/spatial_query_collision.cpp
    DEPS drev_server drev_world)
endif()
