/*
 * Encodes, validates and replays the rollback journal. write() lays down a header and its records,
 * append() adds records at the offset the previous call returned, and neither syncs. read() gives
 * back records that hold offsets instead of page bytes, so compare() and restore() fetch the
 * originals through Journal::side, and that File must outlive the Journal. The nonce seeds each
 * record's checksum and so ties the records to their header. clear() zeroes the header alone,
 * which is enough to void the records behind it.
 */
#include "pager/journal.h"

#include <array>
#include <cstring>

#include "jet/error.h"

namespace jet {

// A fast 64-bit hash (multiply-rotate over 8-byte words, then a final mix).
// It guards against torn writes and stale pages, not against an adversary.
uint64_t hash64(std::span<const uint8_t> bytes, uint64_t seed) {
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    // The length goes in first because the tail is padded with zeros: the inputs 01 and 01 00 00
    // both give tail 1 and differ only here.
    uint64_t h = seed ^ (uint64_t(bytes.size()) * k1);
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        // memcpy because the bytes may start at any alignment.
        std::memcpy(&w, bytes.data() + i, 8);
        h ^= w * k2;
        h = ((h << 31) | (h >> 33)) * k1;
    }
    // The 0 to 7 bytes left over, lowest first: AA BB gives 0xBBAA.
    uint64_t tail = 0;
    for (size_t s = 0; i < bytes.size(); ++i, s += 8) tail |= uint64_t(bytes[i]) << s;
    h ^= tail * k2;
    // A multiplication carries only upwards, so the shifts bring the high bits back down between
    // the steps.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

namespace journal {

namespace {

constexpr char controlMagic[8] = {'J', 'e', 't', 'C', 't', 'r', 'l', '1'};
constexpr char journalMagic[8] = {'J', 'e', 't', 'J', 'r', 'n', 'l', '1'};
// 48 bytes of fields and the 8-byte checksum over them.
constexpr size_t headerBytes = 56;
constexpr size_t recordHead = 16;  // page, flags, new hash

// Byte by byte, so the file is little-endian on any host and p needs no alignment.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// read() sizes its record buffer from this value, so nothing else taken from the file may pass.
bool validPageSize(uint32_t n) { return n == 2048 || n == 4096; }

}  // namespace

// The block starts zeroed, so a new, empty side file fails the magic test and is given counter 0.
// An existing counter has to survive, since other processes compare against it.
void initialize(File& side) {
    std::array<uint8_t, 16> block{};
    side.readSomeAt(0, block);
    if (std::memcmp(block.data(), controlMagic, 8) == 0) return;
    std::memcpy(block.data(), controlMagic, 8);
    put64(block.data() + 8, 0);
    side.writeAt(0, block);
}

// A short or foreign control block counts as 0, the same as a fresh one; callers cannot tell them
// apart.
uint64_t changeCounter(const File& side) {
    std::array<uint8_t, 16> block{};
    if (side.readSomeAt(0, block) < block.size() || std::memcmp(block.data(), controlMagic, 8) != 0) return 0;
    return get64(block.data() + 8);
}

// One read of bytes 0 to 567. In a shorter file the rest of head stays zero, which means nothing
// pending. Any non-zero header byte sets pending; whether the journal is valid is left to read().
Glance glance(const File& side) {
    std::array<uint8_t, headerOffset + headerBytes> head{};
    size_t got = side.readSomeAt(0, head);
    Glance g;
    if (got >= 16 && std::memcmp(head.data(), controlMagic, 8) == 0) g.counter = get64(head.data() + 8);
    for (size_t i = headerOffset; i < head.size(); ++i) g.pending |= head[i] != 0;
    return g;
}

// Writes the magic as well, so it does not depend on initialize() having run. The journal header
// at 512 is not touched.
void setChangeCounter(File& side, uint64_t value) {
    std::array<uint8_t, 16> block{};
    std::memcpy(block.data(), controlMagic, 8);
    put64(block.data() + 8, value);
    side.writeAt(0, block);
}

namespace {

// Appends to whatever buf holds. With 2048-byte pages a record takes 16 + 2048 + 8 = 2072 bytes,
// or 24 without an original.
void encodeRecords(const Journal& j, std::vector<uint8_t>& buf, const std::string& where) {
    const uint32_t ps = j.pageSize;
    buf.reserve(buf.size() + j.records.size() * (recordHead + ps + 8));
    for (const auto& r : j.records) {
        // Encoded as it stands, such a record would get flags 0, as if its page lay beyond the old
        // end, and a rollback would skip it.
        if (r.original.empty() && r.originalAt)
            throw Error(ErrorCode::Corrupt, where + ": a journal record read back is written again without its page");
        size_t at = buf.size();
        buf.resize(at + recordHead);
        put32(&buf[at], r.page);
        put32(&buf[at + 4], r.original.empty() ? 0 : 1);
        put64(&buf[at + 8], r.newHash);
        if (!r.original.empty()) {
            if (r.original.size() != ps) throw Error(ErrorCode::Corrupt, where + ": journal page of the wrong size");
            buf.insert(buf.end(), r.original.begin(), r.original.end());
        }
        // Covers head and original up to the end of buf, so it must be computed before the 8 bytes
        // for the sum are added. A leftover record from a journal with another nonce fails this
        // check.
        uint64_t sum = hash64(std::span(buf).subspan(at), j.nonce);
        buf.resize(buf.size() + 8);
        put64(&buf[buf.size() - 8], sum);
    }
}

}  // namespace

uint64_t write(File& side, const Journal& j) {
    // Header and records go out in one write; the sync that follows is what
    // makes the journal count, so the order inside it does not matter.
    std::vector<uint8_t> buf(recordsOffset - headerOffset);
    // buf already holds 512 zero bytes for the header, so the first record lands at file offset
    // 1024.
    encodeRecords(j, buf, side.path());

    // Taken only now, because encodeRecords may have moved the buffer.
    uint8_t* h = buf.data();
    std::memcpy(h, journalMagic, 8);
    put32(h + 8, 1);
    put32(h + 12, j.pageSize);
    put64(h + 16, j.nonce);
    put64(h + 24, j.originalSize);
    put64(h + 32, j.newSize);
    put32(h + 40, j.open ? openCount : uint32_t(j.records.size()));
    put32(h + 44, 0);
    // read() must use the same seed, or it would accept no header.
    put64(h + 48, hash64(std::span(buf).first(48), 0x4A524E4Cull));
    side.writeAt(headerOffset, buf);
    return headerOffset + buf.size();
}

// Encodes every record in j, so j should hold just the new ones, under the nonce of the header
// already written: read() stops at a record with a different one.
uint64_t append(File& side, uint64_t at, const Journal& j) {
    std::vector<uint8_t> buf;
    encodeRecords(j, buf, side.path());
    side.writeAt(at, buf);
    return at + buf.size();
}

bool pending(const File& side) {
    std::array<uint8_t, headerBytes> h{};
    side.readSomeAt(headerOffset, h);
    for (uint8_t b : h)
        if (b) return true;
    return false;
}

std::optional<Journal> read(const File& side, uint32_t expectedPageSize) {
    std::array<uint8_t, headerBytes> h{};
    if (side.readSomeAt(headerOffset, h) < h.size()) return std::nullopt;
    if (std::memcmp(h.data(), journalMagic, 8) != 0) return std::nullopt;
    // Checked before any field is used.
    if (get64(&h[48]) != hash64(std::span(h).first(48), 0x4A524E4Cull)) return std::nullopt;
    Journal j;
    j.pageSize = get32(&h[12]);
    j.nonce = get64(&h[16]);
    j.originalSize = get64(&h[24]);
    j.newSize = get64(&h[32]);
    uint32_t count = get32(&h[40]);
    if (get32(&h[8]) != 1 || !validPageSize(j.pageSize)) return std::nullopt;
    if (expectedPageSize && j.pageSize != expectedPageSize) return std::nullopt;
    j.open = count == openCount;
    // Every record takes at least recordHead + 8 bytes: a count the file cannot
    // hold is a torn journal, and no allocation follows from it.
    uint64_t sideSize = side.size();
    if (sideSize < recordsOffset) return std::nullopt;
    if (!j.open) {
        // A side file of 10000 bytes has room for at most (10000 - 1024) / 24 = 374 records, so a
        // count of 375 is refused before the reserve.
        if (count > (sideSize - recordsOffset) / (recordHead + 8)) return std::nullopt;
        j.records.reserve(count);
    }
    j.side = &side;
    uint64_t at = recordsOffset;
    std::vector<uint8_t> buf(recordHead + j.pageSize + 8);
    for (uint32_t i = 0; j.open || i < count; ++i) {
        // An open journal ends at its first record that does not check out:
        // only records synced before their pages were written count.
        bool whole = false;
        JournalRecord r;
        size_t body = 0;
        // The head comes first because its flags decide how long the record is. The whole record
        // is then read again from at, so that the checksum runs over one contiguous piece.
        if (side.readSomeAt(at, std::span(buf).first(recordHead)) == recordHead) {
            uint32_t flags = get32(&buf[4]);
            body = recordHead + (flags ? j.pageSize : 0);
            whole = flags <= 1 && side.readSomeAt(at, std::span(buf).first(body + 8)) == body + 8 &&
                    get64(&buf[body]) == hash64(std::span(buf).first(body), j.nonce);
            r.page = get32(&buf[0]);
            r.newHash = get64(&buf[8]);
            // Never 0, since records start at 1024; that leaves 0 free to mean no original.
            if (flags) r.originalAt = at + recordHead;
            if (uint64_t(r.page) * j.pageSize >= j.newSize) whole = false;
            // An original must start inside the old file. compare() relies on this when it
            // subtracts the page's start from originalSize.
            if (flags && uint64_t(r.page) * j.pageSize >= j.originalSize) whole = false;
        }
        if (!whole) {
            if (j.open) break;
            return std::nullopt;
        }
        j.records.push_back(std::move(r));
        at += body + 8;
    }
    return j;
}

void clear(File& side) {
    std::array<uint8_t, headerBytes> zero{};
    side.writeAt(headerOffset, zero);
}

namespace {

// The original of a record, from memory or from the side file.
std::span<const uint8_t> originalOf(const Journal& j, const JournalRecord& r, std::vector<uint8_t>& buf) {
    // The span may point into buf, so it holds only until the next call with the same buf.
    if (!r.original.empty() || !r.originalAt) return r.original;
    if (!j.side) throw Error(ErrorCode::Io, "journal: an original page without its side file");
    buf.resize(j.pageSize);
    if (j.side->readSomeAt(r.originalAt, buf) != buf.size())
        throw Error(ErrorCode::Io, j.side->path() + ": the journal ends inside an original page");
    return buf;
}

}  // namespace

// Tests both states side by side and drops each at its first mismatch. If both hold, as when the
// pages were rewritten unchanged, the answer is Complete.
FileState compare(const File& database, const Journal& j) {
    uint64_t size = database.size();
    bool asNew = size == j.newSize, asOld = size == j.originalSize;
    std::vector<uint8_t> page(j.pageSize), buf;
    for (const auto& r : j.records) {
        if (!asNew && !asOld) break;
        std::fill(page.begin(), page.end(), 0);
        size_t got = database.readSomeAt(uint64_t(r.page) * j.pageSize, page);
        if (asNew && (got != page.size() || hash64(page, 0) != r.newHash)) asNew = false;
        if (asOld && r.hasOriginal()) {
            // The last page of a file may be short: compare what the old size held.
            uint64_t start = uint64_t(r.page) * j.pageSize;
            // With an old size of 10000 and 4096-byte pages, page 2 starts at 8192 and only 1808
            // bytes are compared.
            size_t n = size_t(std::min<uint64_t>(j.pageSize, j.originalSize - start));
            if (got < n || std::memcmp(page.data(), originalOf(j, r, buf).data(), n) != 0) asOld = false;
        }
    }
    if (asNew) return FileState::Complete;
    if (asOld) return FileState::Untouched;
    return FileState::Partial;
}

// The journal is only read here, so a restore that was interrupted can be run again from the
// start.
void restore(File& database, const Journal& j) {
    std::vector<uint8_t> buf;
    for (const auto& r : j.records) {
        if (!r.hasOriginal()) continue;
        database.writeAt(uint64_t(r.page) * j.pageSize, originalOf(j, r, buf));
    }
    // Comes after the writes: it cuts off appended pages and also the padding of a short last
    // page, which was written back in full.
    if (database.size() != j.originalSize) database.truncate(j.originalSize);
    database.sync();
}

}  // namespace journal
}  // namespace jet
