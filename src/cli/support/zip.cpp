#include "cli/support/zip.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tolvin::support {

// The descriptor behind minizip's file functions, and the first system error
// a write or seek met (minizip reports only that something failed).
struct ZipWriter::Sink {
  int fd = -1;
  int err = 0;
};

namespace {

using Sink = ZipWriter::Sink;

voidpf OpenSink(voidpf opaque, const void* /*filename*/, int /*mode*/) { return opaque; }

uLong ReadSink(voidpf, voidpf, void*, uLong) { return 0; }

uLong WriteSink(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<Sink*>(stream);
  const char* p = static_cast<const char*>(buf);
  uLong left = size;
  while (left > 0) {
    ssize_t n = ::write(s->fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (s->err == 0) s->err = errno;
      break;
    }
    p += n;
    left -= static_cast<uLong>(n);
  }
  return size - left;
}

ZPOS64_T TellSink(voidpf, voidpf stream) {
  auto* s = static_cast<Sink*>(stream);
  off_t at = ::lseek(s->fd, 0, SEEK_CUR);
  if (at < 0) {
    if (s->err == 0) s->err = errno;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at);
}

long SeekSink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Sink*>(stream);
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
               : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                  : SEEK_SET;
  if (::lseek(s->fd, static_cast<off_t>(offset), whence) < 0) {
    if (s->err == 0) s->err = errno;
    return -1;
  }
  return 0;
}

// The descriptor is the caller's.
int CloseSink(voidpf, voidpf) { return 0; }

int ErrorSink(voidpf, voidpf stream) { return static_cast<Sink*>(stream)->err; }

}  // namespace

namespace {

Status ZipError(const Sink& sink, std::string_view op, int code) {
  if (sink.err != 0) return Errorf("zip: {}: {}", op, ErrnoStatus(sink.err));
  return Errorf("zip: {}: minizip error {}", op, code);
}

}  // namespace

ZipWriter::ZipWriter(int fd) : sink_(std::make_unique<Sink>()) {
  sink_->fd = fd;
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = OpenSink;
  funcs.zread_file = ReadSink;
  funcs.zwrite_file = WriteSink;
  funcs.ztell64_file = TellSink;
  funcs.zseek64_file = SeekSink;
  funcs.zclose_file = CloseSink;
  funcs.zerror_file = ErrorSink;
  funcs.opaque = sink_.get();
  zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &funcs);
}

ZipWriter::~ZipWriter() {
  // An archive never closed stays without its central directory, as
  // documented; minizip's memory is still released.
  if (zip_ != nullptr) (void)zipClose(zip_, nullptr);
}

Status ZipWriter::Begin(std::string_view name) {
  if (zip_ == nullptr) return ZipError(*sink_, "open archive", ZIP_ERRNO);
  TOLVIN_RETURN_IF_ERROR(End());
  const std::string n(name);
  // No file information at all: minizip then writes zero DOS time and date
  // (a zeroed tm_zip would still encode month 1).
  int rc = zipOpenNewFileInZip3_64(zip_, n.c_str(), /*zipfi=*/nullptr, nullptr, 0, nullptr, 0,
                                   /*comment=*/nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                   /*raw=*/0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   /*password=*/nullptr, 0, /*zip64=*/0);
  if (rc != ZIP_OK) return ZipError(*sink_, fmt::format("begin member {}", name), rc);
  open_member_ = true;
  member_bytes_ = 0;
  return OkStatus();
}

Status ZipWriter::Write(std::string_view bytes) {
  if (!open_member_) return Status("zip: write: no member is open");
  if (bytes.size() > kMaxMemberBytes - member_bytes_) {
    return Errorf("zip: member larger than {} bytes", kMaxMemberBytes);
  }
  while (!bytes.empty()) {
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20));
    int rc = zipWriteInFileInZip(zip_, bytes.data(), n);
    if (rc != ZIP_OK) return ZipError(*sink_, "write member", rc);
    member_bytes_ += n;
    bytes.remove_prefix(n);
  }
  return OkStatus();
}

Status ZipWriter::End() {
  if (!open_member_) return OkStatus();
  open_member_ = false;
  int rc = zipCloseFileInZip(zip_);
  if (rc != ZIP_OK) return ZipError(*sink_, "end member", rc);
  return OkStatus();
}

Status ZipWriter::Close() {
  if (zip_ == nullptr) return ZipError(*sink_, "close archive", ZIP_ERRNO);
  Status end = End();
  int rc = zipClose(zip_, nullptr);
  zip_ = nullptr;
  TOLVIN_RETURN_IF_ERROR(end);
  if (rc != ZIP_OK) return ZipError(*sink_, "close archive", rc);
  if (sink_->err != 0) return Errorf("zip: close archive: {}", ErrnoStatus(sink_->err));
  return OkStatus();
}

}  // namespace tolvin::support
