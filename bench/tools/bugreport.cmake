drev_bench(tools_bugreport_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bug_upload_bench.cpp
  DEPS drev_tools)
