# Test-only references of the file-system scheme tests: zlib (CRC-32) and libfec (Reed-Solomon),
# Debian zlib1g-dev and libfec-dev, installed by scripts/setup.sh. Only test_bbm links them.
find_package(ZLIB REQUIRED)
target_link_libraries(test_bbm PRIVATE ZLIB::ZLIB ${FEC_LIBRARY})
target_include_directories(test_bbm SYSTEM PRIVATE ${FEC_INCLUDE_DIR})
