/*
 * Wraps file access for the tool: UTF-8 paths on each system, whole-file reads, bounded piecewise
 * readers, and PartialFile, which writes under a temporary name beside the target and renames it
 * over the target only in Commit. Every failure is thrown as PackError with a message that says
 * what to do next. A PartialFile that fails or is destroyed before Commit closes and deletes its
 * temporary file, so the target keeps its old content. Write, Patch and ReadBack share one
 * descriptor, so Patch and ReadBack seek back to the logical write position when they finish.
 */
#include "files/byte_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "files/pack_error.h"

namespace fs = std::filesystem;

#ifdef _WIN32
// The C library of Windows has no flag against following a link; exclusive
// creation still refuses any file or link that stands at the name.
constexpr int kNoFollow = O_BINARY;
constexpr int kBinary = O_BINARY;
#else
// O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_CLOEXEC
// keeps the descriptor out of child processes.
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;
constexpr int kBinary = O_CLOEXEC;
#endif

namespace {
#ifdef _WIN32
int SeekFile(int fd, uint64_t offset) { return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0 ? -1 : 0; }
#else
int SeekFile(int fd, uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0; }
#endif

// The temporary file is made new, never opened: a file or symbolic link
// already at its name (left by a killed run, or planted there to make the
// tool write elsewhere) is refused, not followed or truncated. A private
// file gets its narrow mode at creation, so it is never readable by others.
std::string CannotWrite(const std::string& path, const std::string& reason) {
    // The folder hint is left out when the path has no folder part, as for a bare file name.
    std::string folder = PathText(Utf8Path(path).parent_path());
    return "cannot write " + path + ": " + reason + "; name a file in a folder you can write and that has room" +
           (folder.empty() ? std::string() : " (" + folder + " does not take it)") + ", then run again";
}

int CreateNewFile(const std::string& partial, const std::string& path, bool privateFile) {
    // O_CREAT with O_EXCL fails with EEXIST when anything already stands at the name, and the
    // requested mode is still narrowed by the process umask.
    int fd = OpenUtf8(partial, O_RDWR | O_CREAT | O_EXCL | kNoFollow, privateFile ? 0600 : 0666);
    if (fd >= 0) return fd;
    if (errno == EEXIST)
        throw PackError("cannot write " + path + ": its temporary file " + partial +
                        " exists already (left by an interrupted run, or put there by someone else); look at it, "
                        "remove it and run again");
    throw PackError(CannotWrite(path, std::strerror(errno)));
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // Each call writes at most 1 GiB (1u << 30) and the loop continues after short writes; a
        // call interrupted by a signal is retried, and a zero or failing write returns false with
        // errno kept for the caller's message.
        ssize_t written = ::write(fd, data, size > (1u << 30) ? (1u << 30) : size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
}  // namespace

std::filesystem::path Utf8Path(const std::string& text) { return fs::u8path(text); }
std::string PathText(const std::filesystem::path& path) { return path.u8string(); }

int OpenUtf8(const std::string& path, int flags, int mode) {
#ifdef _WIN32
    return ::_wopen(Utf8Path(path).c_str(), flags, mode);
#else
    return ::open(path.c_str(), flags, mode);
#endif
}

uint64_t FileSizeOf(const std::string& path, const std::string& what) {
    std::error_code error;
    if (!fs::is_regular_file(Utf8Path(path), error)) throw PackError("no " + what + " file at " + path);
    uintmax_t size = fs::file_size(Utf8Path(path), error);
    if (error) throw PackError("cannot read the " + what + " " + path + ": " + error.message());
    return size;
}

Bytes ReadFileBytes(const std::string& path, const std::string& what) {
    uint64_t size = FileSizeOf(path, what);
    std::ifstream in(Utf8Path(path), std::ios::binary);
    // The buffer is sized from the size checked just above; if the file got shorter since, read
    // fails and this throws.
    Bytes bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw PackError("cannot read the " + what + " " + path + ": " + std::strerror(errno));
    return bytes;
}

void WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size, bool privateFile) {
    PartialFile file(path, ".partial", privateFile);
    file.Write(data, size);
    file.Commit();
}

size_t MemoryReader::Read(uint8_t* buffer, size_t capacity) {
    size_t length = std::min(capacity, size_ - offset_);
    if (length == 0) return 0;  // an empty payload has no bytes, and may have no address
    std::memcpy(buffer, data_ + offset_, length);
    offset_ += length;
    return length;
}

FileReader::FileReader(const std::string& path, const std::string& what, uint64_t size)
    : path_(path), what_(what), size_(size) {
    // Opened at construction, so a missing or unreadable file throws before any piece is read.
    fd_ = OpenUtf8(path, O_RDONLY | kBinary);
    if (fd_ < 0) Fail();
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void FileReader::Fail() const {
    throw PackError("cannot read the " + what_ + " " + path_ + ": " + std::strerror(errno));
}

size_t FileReader::Read(uint8_t* buffer, size_t capacity) {
    // Never reads past the size given at construction, even if the file has grown; reaching end of
    // file before that size goes to Fail as an unreadable file.
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(capacity, size_ - offset_));
    size_t got = 0;
    while (got < wanted) {
        auto length = ::read(fd_, buffer + got, static_cast<unsigned>(std::min<size_t>(wanted - got, 1u << 30)));
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) Fail();
        got += static_cast<size_t>(length);
    }
    offset_ += got;
    return got;
}

void FileReader::Restart() {
    if (SeekFile(fd_, 0) != 0) Fail();
    offset_ = 0;
}

PartialFile::PartialFile(const std::string& path, const std::string& suffix, bool privateFile)
    : path_(path), partial_(path + suffix), fd_(CreateNewFile(partial_, path, privateFile)) {}

// Destruction without Commit leaves no temporary file behind; Commit and Fail set fd_ to -1 first,
// so after them this does nothing.
PartialFile::~PartialFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    std::error_code ignored;
    fs::remove(Utf8Path(partial_), ignored);
}

void PartialFile::Fail(const std::string& reason) {
    ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    fs::remove(Utf8Path(partial_), ignored);
    throw PackError(CannotWrite(path_, reason));
}

void PartialFile::Write(const uint8_t* data, size_t size) {
    if (!WriteAll(fd_, data, size)) Fail(std::strerror(errno));
    position_ += size;
}

void PartialFile::SeekTo(uint64_t offset) {
    if (SeekFile(fd_, offset) != 0) Fail(std::strerror(errno));
}

void PartialFile::Rewind(uint64_t position) {
    SeekTo(position);
    position_ = position;
}

void PartialFile::Patch(uint64_t offset, const uint8_t* data, size_t size) {
    SeekTo(offset);
    if (!WriteAll(fd_, data, size)) Fail(std::strerror(errno));
    // Going back to position_ makes the next Write continue where sequential writing stopped, not
    // after the patched bytes.
    SeekTo(position_);
}

void PartialFile::ReadBack(uint64_t size, const PieceVisitor& visit) {
    SeekTo(0);
    std::vector<uint8_t> piece(kPieceSize);
    for (uint64_t done = 0; done < size;) {
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - done));
        // A read of zero bytes before `size` is reached means the temporary file shrank, and it is
        // reported as a failure.
        auto length = ::read(fd_, piece.data(), static_cast<unsigned>(wanted));
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) Fail(length < 0 ? std::strerror(errno) : "its temporary file " + partial_ + " got shorter");
        visit(piece.data(), static_cast<size_t>(length));
        done += static_cast<uint64_t>(length);
    }
    SeekTo(position_);
}

void PartialFile::Commit() {
    // fd_ is cleared before close so that a throw here cannot make the destructor close the same
    // descriptor again; close can also report a write error that was delayed until then.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        std::string reason = std::strerror(errno);
        std::error_code ignored;
        fs::remove(Utf8Path(partial_), ignored);
        throw PackError(CannotWrite(path_, reason));
    }
    std::error_code error;
    // The target is replaced only by a successful rename; before that it keeps its old content.
    fs::rename(Utf8Path(partial_), Utf8Path(path_), error);
    if (error) {
        std::error_code ignored;
        fs::remove(Utf8Path(partial_), ignored);
        throw PackError(CannotWrite(path_, error.message()));
    }
}

bool SameFileContent(const std::string& first, const std::string& second) {
    // Sizes are compared first, so files of different lengths return false without being read;
    // both readers are then bounded by that size and read in pieces of kPieceSize.
    const uint64_t size = FileSizeOf(first, "file");
    if (FileSizeOf(second, "file") != size) return false;
    FileReader a(first, "file", size), b(second, "file", size);
    Bytes pieceA(kPieceSize), pieceB(kPieceSize);
    for (;;) {
        size_t got = a.Read(pieceA.data(), pieceA.size());
        // Each reader fills its buffer unless its content ends, so equal files give equal piece
        // lengths, and the end of a is also the end of b.
        if (got == 0) return true;
        if (b.Read(pieceB.data(), pieceB.size()) != got || std::memcmp(pieceA.data(), pieceB.data(), got) != 0)
            return false;
    }
}
