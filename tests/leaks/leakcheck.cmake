# SPDX-License-Identifier: Apache-2.0
# zwl_add_leak_checked_suite(NAME [SLOW] SOURCES...): a window-less suite whose
# test processes run with LeakSanitizer on in a sanitizer build (the other
# suites run with it off, see scripts/test-sanitize). Only leaks that are
# shown to be DCMTK's own are suppressed.
function(zwl_add_leak_checked_suite name)
  zwl_test_label(suite ${ARGN})
  add_executable(${name} ${suite_SOURCES})
  target_link_libraries(${name} PRIVATE zwl_testsupport_plain)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180 LABELS ${suite_LABEL}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/leaks/dcmtk.supp:print_suppressions=0")
endfunction()
