// Reads RFC 4180 CSV a record at a time from a stream, so a file of any size
// takes the memory of one record. LF or CRLF line ends; a UTF-8 byte order
// mark at the start is skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mdbtool {

struct CsvField {
    std::string text;
    bool quoted = false;  // "" is an empty text, an unquoted empty field is NULL
};

// Thrown for a record that is not CSV; line is where the fault is.
struct CsvError {
    size_t line;
    std::string reason;
};

class CsvReader {
public:
    explicit CsvReader(std::FILE* in) : in_(in) {}
    // The next record into fields (resized; strings keep their capacity).
    // False at the end of the input.
    bool next(std::vector<CsvField>& fields);
    // The line the last record started on (1-based).
    size_t recordLine() const { return recordLine_; }
    // Bytes of the input taken up so far, for a progress line.
    uint64_t bytesRead() const { return consumed_ - (end_ - pos_); }

private:
    int get();    // next byte or EOF
    int peek();
    bool fill();
    // One field, its opening quote not yet taken; returns what ended it:
    // ',', '\n' (also of a CRLF) or EOF.
    int plainField(std::string& text);
    int quotedField(std::string& text);
    size_t takeUntil(std::string& text, bool (*stop)(char));

    std::FILE* in_;
    std::vector<char> buf_ = std::vector<char>(1 << 16);
    size_t pos_ = 0, end_ = 0;
    size_t line_ = 1, recordLine_ = 0;
    uint64_t consumed_ = 0;
    bool started_ = false;
};

}  // namespace mdbtool
