/*
 * Builds the Corrupt errors for damaged input; outOfRange adds the reader's label, offset and
 * sizes, then throws through throwCorrupt.
 */
#include "format/bytes.h"

namespace jet {

void throwCorrupt(const std::string& what) { throw Error(ErrorCode::Corrupt, what); }

void ByteReader::outOfRange(size_t offset, size_t length) const {
    throwCorrupt(std::string(what_) + ": " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                 " run past its end (" + std::to_string(b_.size()) + " bytes)");
}

}  // namespace jet
