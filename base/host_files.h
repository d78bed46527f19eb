// Files from outside the program (ROM images, the USB drive, screenshots, settings) opened so that
// a FIFO, a device or a folder in their place can never block or feed the program endlessly: the
// open never waits, and only a regular file is kept.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class HostFileError : uint8_t {
    None,
    CannotOpen,   // missing, no permission, or the open itself failed
    NotRegular,   // a folder, FIFO, socket or device
    WrongSize,    // not the exact size asked for
    TooLarge,     // larger than the cap given
    ReadFailed,
    WriteFailed,
};

/// Opens `path` for reading: a descriptor of a regular file (blocking mode restored), or -1.
int OpenRegularFileForReading(const std::string& path, HostFileError* why = nullptr);

/// openat(dirFd, name, flags, mode) that never waits on a FIFO or device and keeps only a regular
/// file; O_NONBLOCK is added for the open and taken off again. With O_TRUNC the file is truncated
/// only after it proved regular. -1 on failure.
int OpenRegularFileAt(int dirFd, const char* name, int flags, mode_t mode = 0666, HostFileError* why = nullptr);

/// Reads `path` into dest when it is a regular file of exactly `size` bytes.
HostFileError ReadRegularFileExact(const std::string& path, uint8_t* dest, size_t size);

/// Reads a regular file of at most maxBytes whole.
HostFileError ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);

/// Creates or replaces `path` with `bytes`; a FIFO, device or folder in its place is refused, not
/// written to.
HostFileError WriteRegularFile(const std::string& path, const void* bytes, size_t size);

/// read()/write() to the end, across short transfers and EINTR.
bool ReadFully(int fd, void* dest, size_t size, size_t* got = nullptr);
bool WriteFully(int fd, const void* src, size_t size);
