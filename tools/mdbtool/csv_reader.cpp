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
        f.quoted = peek() == '"';
        const int ch = f.quoted ? quotedField(f.text) : plainField(f.text);
        if (ch == ',') continue;
        if (ch == '\n') ++line_;
        fields.resize(count);
        return true;
    }
}

// The bytes of the buffer up to the first of the stop bytes go to text in one
// piece; a field is rarely split over two buffers.
size_t CsvReader::takeUntil(std::string& text, bool (*stop)(char)) {
    const char* from = buf_.data() + pos_;
    const char* end = buf_.data() + end_;
    const char* at = from;
    while (at < end && !stop(*at)) ++at;
    text.append(from, at);
    pos_ += size_t(at - from);
    return size_t(at - from);
}

int CsvReader::plainField(std::string& text) {
    for (;;) {
        if (!fill()) return EOF;
        takeUntil(text, [](char ch) { return ch == ',' || ch == '\n' || ch == '\r' || ch == '"'; });
        if (pos_ == end_) continue;
        const char ch = buf_[pos_++];
        if (ch == '"') throw CsvError{line_, "a quote inside an unquoted field"};
        if (ch != '\r') return ch;
        if (peek() == '\n') {
            ++pos_;
            return '\n';
        }
        text.push_back('\r');  // a lone CR is data
    }
}

int CsvReader::quotedField(std::string& text) {
    ++pos_;  // the opening quote
    for (;;) {
        if (!fill()) throw CsvError{recordLine_, "a quoted field is not closed"};
        takeUntil(text, [](char ch) { return ch == '"' || ch == '\n'; });
        if (pos_ == end_) continue;
        const char ch = buf_[pos_++];
        if (ch == '\n') {
            ++line_;
            text.push_back('\n');
            continue;
        }
        if (peek() == '"') {  // a doubled quote is one quote of the text
            ++pos_;
            text.push_back('"');
            continue;
        }
        break;
    }
    int ch = get();
    if (ch == '\r' && peek() == '\n') ch = get();
    if (ch != ',' && ch != '\n' && ch != EOF) throw CsvError{line_, "text after the closing quote of a field"};
    return ch;
}

}  // namespace mdbtool
