// JPEG pictures decoded by libjpeg itself: a damaged or truncated picture is
// an error for the caller, never a crash, a message on stderr or an exit.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <stdexcept>

namespace timetable {

class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Larger pictures are refused before any memory is taken for them.
inline constexpr int kMaxJpegSide = 4096;

// The picture in 24-bit RGB (grey pictures too). Throws JpegError for data
// that is not a JPEG, is damaged or cut short, or is wider or higher than
// kMaxJpegSide.
QImage decodeJpeg(QByteArrayView data);

}  // namespace timetable
