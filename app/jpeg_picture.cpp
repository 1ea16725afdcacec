#include "app/jpeg_picture.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace timetable {

namespace {

// Everything libjpeg works on lives here, outside the functions that call
// setjmp: the jump back skips no destructor and leaves no local changed.
struct Decoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool created;
};

Decoder& decoderOf(j_common_ptr info) { return *static_cast<Decoder*>(info->client_data); }

// libjpeg's own handler would end the program; jump back to the caller instead.
[[noreturn]] void stopDecoding(j_common_ptr info)
{
    Decoder& d = decoderOf(info);
    info->err->format_message(info, d.message);
    std::longjmp(d.jump, 1);
}

// A warning is damaged data (a corrupt or cut-off stream, which libjpeg would
// fill with grey): keep the first one as the error. Trace messages go nowhere.
void noteMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    if (info->err->num_warnings++ == 0)
        info->err->format_message(info, decoderOf(info).message);
}

void printNothing(j_common_ptr) {}

// Only plain data in the two frames that call setjmp.
bool readHeader(Decoder& d, const unsigned char* data, unsigned long size)
{
    if (setjmp(d.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = JCS_RGB;
    return true;
}

bool readPixels(Decoder& d, unsigned char* bits, size_t bytesPerLine)
{
    if (setjmp(d.jump))
        return false;
    jpeg_start_decompress(&d.info);
    // The lines go straight into the image made for the header's size.
    if (d.info.output_components != 3 || d.info.output_width != d.info.image_width ||
        d.info.output_height != d.info.image_height) {
        std::snprintf(d.message, sizeof d.message, "%ux%u pixels of %d components instead of %ux%u of 3",
                      d.info.output_width, d.info.output_height, d.info.output_components, d.info.image_width,
                      d.info.image_height);
        return false;
    }
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = bits + size_t(d.info.output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
            std::snprintf(d.message, sizeof d.message, "no data for line %u", d.info.output_scanline);
            return false;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

class DecoderCleanup {
public:
    explicit DecoderCleanup(Decoder& d) : d_(d) {}
    ~DecoderCleanup()
    {
        if (d_.created)
            jpeg_destroy_decompress(&d_.info);
    }
    DecoderCleanup(const DecoderCleanup&) = delete;
    DecoderCleanup& operator=(const DecoderCleanup&) = delete;

private:
    Decoder& d_;
};

JpegError failure(const Decoder& d)
{
    return JpegError(std::string("Изображение JPEG повреждено: ") + d.message);
}

}  // namespace

QImage decodeJpeg(QByteArrayView data)
{
    Decoder d{};
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = stopDecoding;
    d.errors.emit_message = noteMessage;
    d.errors.output_message = printNothing;
    d.info.client_data = &d;
    const DecoderCleanup cleanup(d);

    if (!readHeader(d, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size())))
        throw failure(d);
    const JDIMENSION width = d.info.image_width, height = d.info.image_height;
    if (width == 0 || height == 0 || width > JDIMENSION(kMaxJpegSide) || height > JDIMENSION(kMaxJpegSide))
        throw JpegError("Изображение JPEG размером " + std::to_string(width) + "×" + std::to_string(height) +
                        " не поддерживается");
    QImage image(int(width), int(height), QImage::Format_RGB888);
    if (image.isNull())
        throw JpegError("Недостаточно памяти для изображения JPEG");
    if (!readPixels(d, image.bits(), size_t(image.bytesPerLine())) || d.errors.num_warnings > 0)
        throw failure(d);
    return image;
}

}  // namespace timetable
