#include "csv_reader.h"

#include <cerrno>
#include <cstring>

namespace mdbtool {

bool CsvReader::fill() {
    if (pos_ < end_) return true;
    end_ = std::fread(buf_.data(), 1, buf_.size(), in_);
    pos_ = 0;
    consumed_ += end_;
    if (end_ == 0 && std::ferror(in_)) throw CsvError{line_, std::string("read failed: ") + std::strerror(errno)};
    return end_ > 0;
}

int CsvReader::get() { return fill() ? static_cast<unsigned char>(buf_[pos_++]) : EOF; }

int CsvReader::peek() { return fill() ? static_cast<unsigned char>(buf_[pos_]) : EOF; }

bool CsvReader::next(std::vector<CsvField>& fields) {
    if (!started_) {
        started_ = true;
        if (peek() == 0xEF) {
            // A byte order mark is three bytes; anything else starting with 0xEF is data.
            if (end_ - pos_ >= 3 && static_cast<unsigned char>(buf_[pos_ + 1]) == 0xBB &&
                static_cast<unsigned char>(buf_[pos_ + 2]) == 0xBF)
                pos_ += 3;
        }
    }
    if (peek() == EOF) return false;
    recordLine_ = line_;
    size_t count = 0;
    for (;;) {
        if (count == fields.size()) fields.emplace_back();
        CsvField& f = fields[count++];
        f.text.clear();
        f.quoted = false;
        int ch = get();
        if (ch == '"') {
            f.quoted = true;
            for (;;) {
                ch = get();
                if (ch == EOF) throw CsvError{recordLine_, "a quoted field is not closed"};
                if (ch == '"') {
                    if (peek() != '"') break;
                    get();
                } else if (ch == '\n') {
                    ++line_;
                }
                f.text.push_back(char(ch));
            }
            ch = get();
            if (ch == '\r' && peek() == '\n') ch = get();
            if (ch != ',' && ch != '\n' && ch != EOF)
                throw CsvError{line_, "text after the closing quote of a field"};
        } else {
            while (ch != ',' && ch != '\n' && ch != EOF) {
                if (ch == '\r' && peek() == '\n') {
                    ch = get();
                    break;
                }
                if (ch == '"') throw CsvError{line_, "a quote inside an unquoted field"};
                f.text.push_back(char(ch));
                ch = get();
            }
        }
        if (ch == ',') continue;
        if (ch == '\n') ++line_;
        fields.resize(count);
        return true;
    }
}

}  // namespace mdbtool
