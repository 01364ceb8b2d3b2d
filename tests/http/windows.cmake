# The WinHTTP transfer's test for the Windows build, included by
# tests/windows/CMakeLists.txt (qb_test_support and qb_test_main come from
# there). The program runs under Wine through transfer_peers.py, which
# starts its peers on the Linux side of loopback, the Linux build's
# stand-in among them (QUILLBOX_STANDIN_PROGRAM), and stops them after.
set(QUILLBOX_STANDIN_PROGRAM "${PROJECT_SOURCE_DIR}/build/bin/quillbox-standin" CACHE FILEPATH
    "The Linux build's stand-in, the TLS peer of the Windows transfer test")
find_program(QUILLBOX_PYTHON python3 REQUIRED)
add_executable(winhttp_transfer_test ${CMAKE_CURRENT_LIST_DIR}/winhttp_transfer_test.cpp)
target_link_libraries(winhttp_transfer_test PRIVATE qb_http psapi winhttp qb_test_support qb_test_main
                      quillbox_warnings)
add_test(NAME winhttp_transfer_test
         COMMAND ${QUILLBOX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/transfer_peers.py
                 --standin ${QUILLBOX_STANDIN_PROGRAM} --timeout 200 --
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:winhttp_transfer_test>)
# The program sets the current user's Internet settings of the Wine prefix
# for its proxy cases. It is the only test program that sends WinHTTP
# requests (the others use scripted transfers); one that comes to send them
# takes the same lock, so that it never runs under these settings.
set_tests_properties(winhttp_transfer_test PROPERTIES TIMEOUT 240 LABELS wine
                     RESOURCE_LOCK wine_internet_settings)
