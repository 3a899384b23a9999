/*
 * Opens a file read-only and keeps its size, its C descriptor and a platform handle. On Windows
 * that handle is the OS handle behind the descriptor; elsewhere it is a stdio stream opened over
 * the descriptor. Either way, one close in the destructor releases both the descriptor and the
 * handle.
 */
#include "files/positional_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/byte_files.h"
#include "files/pack_error.h"

#ifdef _WIN32
#include <io.h>
// O_BINARY stops the Windows C library from translating line endings in the bytes read.
constexpr int kReadOnly = O_RDONLY | O_BINARY;
#else
// O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
constexpr int kReadOnly = O_RDONLY | O_CLOEXEC;
#endif

PositionalFile::PositionalFile(const std::string& path, const std::string& what)
    : size_(FileSizeOf(path, what)), descriptor_(OpenUtf8(path, kReadOnly)), handle_(nullptr) {
    if (descriptor_ < 0) throw PackError("cannot read the " + what + " " + path + ": " + std::strerror(errno));
#ifdef _WIN32
    // The C library's descriptor keeps owning the handle; it is closed with it.
    handle_ = reinterpret_cast<void*>(_get_osfhandle(descriptor_));
#else
    handle_ = ::fdopen(descriptor_, "rb");
    if (!handle_) {
        // errno is saved first because close may change it before the message is built.
        int error = errno;
        ::close(descriptor_);
        throw PackError("cannot read the " + what + " " + path + ": " + std::strerror(error));
    }
#endif
}

PositionalFile::~PositionalFile() {
#ifdef _WIN32
    ::_close(descriptor_);
#else
    // After fdopen the stream owns the descriptor, so fclose closes both and the descriptor is not
    // closed again.
    std::fclose(static_cast<FILE*>(handle_));
#endif
}
