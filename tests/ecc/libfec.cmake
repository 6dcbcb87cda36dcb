# The Reed-Solomon engine is compared with libfec (Debian libfec-dev, installed by
# scripts/setup.sh); only the ecc test executable links it, never the module.
find_path(FEC_INCLUDE_DIR fec.h)
find_library(FEC_LIBRARY fec)
if(NOT FEC_INCLUDE_DIR OR NOT FEC_LIBRARY)
  message(FATAL_ERROR "libfec not found: run scripts/setup.sh (Debian package libfec-dev)")
endif()
target_include_directories(test_ecc SYSTEM PRIVATE ${FEC_INCLUDE_DIR})
target_link_libraries(test_ecc PRIVATE ${FEC_LIBRARY})
