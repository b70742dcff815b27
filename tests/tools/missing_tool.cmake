# The test of a tool that is not installed: fails with the line that names
# it (cmake -DTOOL=python3 -DPACKAGE=python3 -P missing_tool.cmake).
message(FATAL_ERROR "${TOOL} is not installed (Debian package ${PACKAGE}: apt-get install ${PACKAGE}); "
                    "ctest -LE needs-tools leaves out the tests that need it")
