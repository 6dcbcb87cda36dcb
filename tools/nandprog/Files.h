// The input files of a job (job file, image, saved devices): checked for what they are before
// they are opened, so that a FIFO, a device node or a folder never blocks or fails obscurely,
// and read once into memory the job owns, so that later changes to a file cannot reach the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nandprog {

// The size of a regular file. Throws JobError "<path>: <what> ..." when the file is missing, not
// a regular file (FIFO, folder, device) or cannot be examined. Nothing is opened.
uint64_t RegularFileSize(const std::string& path, const std::string& what);

// Reads a regular file whole. `expected` (when not UINT64_MAX) is the size the file must have,
// checked before anything is read; `limit_text` names that size in the message. The file is
// opened without blocking and checked again once open; a file that changes size while it is
// read is refused. Throws JobError naming the file.
std::vector<uint8_t> ReadRegularFile(const std::string& path, const std::string& what,
                                     uint64_t expected = UINT64_MAX, const std::string& limit_text = "");

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace nandprog
