# Bug reports and the HTTPS client: against scripted servers on 127.0.0.1 only.
drev_test(tools_bugreport_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tls_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_report_request_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_spool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_reporter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_form_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_feedback_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bug_report_attachments_test.cpp
  DEPS drev_tools drev_test_support
  LABELS tools)
