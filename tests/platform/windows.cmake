# The sign-in window's test for the Windows build, included by
# tests/windows/CMakeLists.txt: the real window under Wine on a virtual X
# server. Wine's HTML engine is switched off (mshtml=), so loading a page
# never asks to install it; the browser control itself is still created.
find_program(QUILLBOX_XVFB_RUN xvfb-run REQUIRED)
add_executable(browser_window_win32_test ${CMAKE_CURRENT_LIST_DIR}/browser_window_win32_test.cpp)
target_link_libraries(browser_window_win32_test PRIVATE qb_platform qb_test_main gdi32
                      quillbox_warnings)
add_test(NAME browser_window_win32_test
         COMMAND ${QUILLBOX_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                 env QUILLBOX_WINE_DISPLAY=1 WINEDLLOVERRIDES=mshtml=
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:browser_window_win32_test>)
# Alone: beside other Wine programs starting in the same prefix, the window
# is sometimes not created in time.
set_tests_properties(browser_window_win32_test PROPERTIES TIMEOUT 120 LABELS wine RUN_SERIAL TRUE)
