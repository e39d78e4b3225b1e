# Bug reports and their HTTPS client.
list(APPEND DREV_TOOLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/http_tcp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tls_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tls_root_certs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_report_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_report_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_spool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bug_report_attachments.cpp)
list(APPEND DREV_TOOLS_DEPS drev_mbedtls cjson Threads::Threads)
