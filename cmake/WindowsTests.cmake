# The Windows platform tests: GoogleTest compiled for the target from Debian's sources
# (libgtest-dev holds host libraries only), the test program, and the tiny programs the
# tests start in place of product installers. Included by the top level when
# HUB_BUILD_WINDOWS_TESTS is on in a Windows build.

include_guard (GLOBAL)

set (HUB_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
if (NOT EXISTS "${HUB_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message (FATAL_ERROR "No GoogleTest sources in ${HUB_GOOGLETEST_SOURCE} (Debian: googletest)")
endif()

set (BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set (INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory (${HUB_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# One program takes its exit code from its own file name, so a test makes an installer
# that exits with any code by copying it under a new name.
add_executable (hub_exit_with ${PROJECT_SOURCE_DIR}/tests/windows/exit_with.c)
set_target_properties (hub_exit_with PROPERTIES OUTPUT_NAME exit_with)
target_link_options (hub_exit_with PRIVATE -municode)
target_link_libraries (hub_exit_with PRIVATE shell32)
hub_configure_windows_app (hub_exit_with)

# Asks Windows for what the studio tests check (exit codes whole, an MSI's product state,
# a program's file version), since Wine passes the Linux side only an exit code's low byte.
add_executable (hub_windows_probe ${PROJECT_SOURCE_DIR}/tests/windows/windows_probe.c)
set_target_properties (hub_windows_probe PROPERTIES OUTPUT_NAME probe)
target_link_options (hub_windows_probe PRIVATE -municode)
target_link_libraries (hub_windows_probe PRIVATE msi version)
hub_configure_windows_app (hub_windows_probe)

# Signed by the demo maker as soon as it is linked, as a product installer is: the Hub runs
# only installers whose signer the catalogue pins. The stand-in installers of the tests
# carry their orders inside this signature's certificate table, so each copy keeps it.
add_custom_command (TARGET hub_exit_with POST_BUILD
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh $<TARGET_FILE:hub_exit_with>
    VERBATIM)

# The network tests run here too, against the same loopback servers as on Linux, so the
# fault table's rows hold for the Windows build's libcurl, worker and install flow; so do
# the uninstall command's rules, against Windows' own splitting of command lines, and the
# studio policies' rows, against the real registry.
if (NOT EXISTS "${HUB_WINDOWS_DEPS}/httplib/httplib.h")
    execute_process (COMMAND ${CMAKE_COMMAND} -E env "HUB_WINDOWS_DEPS=${HUB_WINDOWS_DEPS}" bash "${_hubWindowsDepsScript}")
endif()
set (_hubNetTestsOnWindows
    ${PROJECT_SOURCE_DIR}/tests/net/HttpTransferTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/ResumeTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/HubClientTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/HubInstallerTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/FaultInjectionTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/InstallFlowTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/HubSelfUpdateTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/net/KeptInstallerTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/UninstallCommandTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/StudioPolicyTest.cpp)

file (GLOB _hubWindowsTestSources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*.cpp)
add_executable (hub_windows_tests ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp ${_hubWindowsTestSources} ${_hubNetTestsOnWindows})
target_include_directories (hub_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_include_directories (hub_windows_tests SYSTEM PRIVATE ${HUB_WINDOWS_DEPS}/httplib)
target_link_libraries (hub_windows_tests PRIVATE hub_core gtest ws2_32 version bcrypt comctl32)
hub_configure_windows_app (hub_windows_tests)
add_dependencies (hub_windows_tests hub_exit_with hub_windows_probe)

# The worker's download on its own, timed against curl by scripts/bench.sh under Wine.
add_executable (hub_windows_download ${PROJECT_SOURCE_DIR}/bench/WindowsDownload.cpp)
target_link_libraries (hub_windows_download PRIVATE hub_core)
hub_configure_windows_app (hub_windows_download)

# The installer gate on the signed demo installer, timed by scripts/bench.sh under Wine.
add_executable (hub_windows_signer_gate ${PROJECT_SOURCE_DIR}/bench/WindowsSignerGate.cpp)
target_link_libraries (hub_windows_signer_gate PRIVATE hub_core)
hub_configure_windows_app (hub_windows_signer_gate)
